# The sieve of Eratosthenes over a list: the primes below N, their count, the largest and a
# sum of every hundredth.
N = 2000000
cells = [0] * N
for i in range(N):
    cells[i] = 1
p = 2
while p * p < N:
    if cells[p] == 1:
        q = p * p
        while q < N:
            cells[q] = 0
            q = q + p
    p = p + 1
count = largest = total = 0
for i in range(2, N):
    if cells[i] == 1:
        count += 1
        largest = i
        if count % 100 == 0:
            total += i
print(count)
print(largest)
print(total)
