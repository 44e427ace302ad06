# Unary minus: an alternating sum, distances by absolute value and a sign flipped at each
# wall of a bouncing counter.
N = 2000000
total = dist = x = 0
v = 3
for i in range(N):
    d = x - 250
    if d < 0:
        d = -d
    dist = dist + d
    total = -total + x
    x = x + v
    if x > 500 or x < 0:
        v = -v
print(total)
print(dist)
print(x)
