import sys
sys.setrecursionlimit(100000)
n = 100000
a = [0] * n
x = 0
for i in range(n):
    x = x + 7919
    if x >= 100003:
        x = x - 100003
    a[i] = x

def sort(lo, hi):
    if lo >= hi:
        return 0
    p = a[(lo + hi) // 2]
    i, j = lo, hi
    while i <= j:
        while a[i] < p:
            i = i + 1
        while a[j] > p:
            j = j - 1
        if i <= j:
            t = a[i]
            a[i] = a[j]
            a[j] = t
            i = i + 1
            j = j - 1
    sort(lo, j)
    sort(i, hi)
    return 0

sort(0, n - 1)
s, bad = 0, 0
for i in range(1, n):
    if a[i - 1] > a[i]:
        bad = bad + 1
for i in range(n):
    s = s + a[i]
print(a[0])
print(a[n // 2])
print(a[n - 1])
print(s)
print(bad)
