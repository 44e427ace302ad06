a = [0] * 1000000
v = 0
for i in range(1000000):
    a[i] = v
    v = v + 1
    if v == 1000:
        v = 0
s = 0
for i in range(1000000):
    s = s + a[i]
print(s)
