m = {}
for k in range(100000):
    m[k] = k * 2
s = 0
for k in range(100000):
    s = s + m[k]
print(s)
