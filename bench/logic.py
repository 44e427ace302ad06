# Logic operators in conditions: and, or and not over comparisons, counting the numbers that
# pass several tests.
N = 1000000
a = b = c = k = 0
for i in range(N):
    small = k < 500
    if small and k != 7 or k == 900:
        a += 1
    if not (k > 200) and not (k < 50) or i > N - 10:
        b += 1
    if not (k == 3 or k == 5) and (k < 100 or k > 950):
        c += k
    k = k + 1
    if k == 1000:
        k = 0
print(a)
print(b)
print(c)
