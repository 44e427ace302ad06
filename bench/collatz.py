# Collatz chain lengths below N: %, / and branches in a loop inside a loop.
N = 30000
longest = longest_start = total = 0
for s in range(1, N):
    n = s
    length = 1
    while n != 1:
        if n % 2 == 0:
            n = n // 2
        else:
            n = 3 * n + 1
        length += 1
    total += length
    if length > longest:
        longest = length
        longest_start = s
print(longest_start)
print(longest)
print(total)
