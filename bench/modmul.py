# Modular products near the wrap limit: the modulus is close to the square root of the
# largest integer, so every product comes within a few percent of it. The tests of r < 0
# stand for the program's own, which turn the machine's remainder nearest to zero into this %.
N = 1000000
M = 375283
x, y, total = 1, 374999, 0
for i in range(N):
    x = x * y % M
    if x < 0:
        x += M
    r = x % 7
    if r < 0:
        r += 7
    y = y + r - 3
    if y >= M:
        y = y - M + 1
    if y <= 0:
        y = y + M - 1
    total += x
    if total >= 100000000000:
        total -= 100000000000
print(x)
print(y)
print(total)
