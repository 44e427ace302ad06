# Array index and length loops: an array of a thousand numbers read by index, bounded by its
# length, pass after pass, with a running prefix sum written back.
# The machine's % is the remainder nearest to zero (here for a >= 0).


def bmod(a, b):
    r = a % b
    if 2 * r > b:
        r -= b
    return r


N = 2000
a = []
for i in range(1000):
    a.append(bmod(i, 10))
total = 0
for r in range(N):
    acc = 0
    for i in range(len(a)):
        acc = acc + a[i]
        if acc > 1000:
            acc = acc - 1000
        a[i] = acc
    i = 0
    while i < len(a):
        total += a[i]
        i = i + 7
print(a[0])
print(a[999])
print(total)
