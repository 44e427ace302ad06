# %-heavy number theory: Euclid's gcd over many pairs, and modular powers by squaring
# (a Fermat test of the odd numbers in a range).
N = 900


def gcd(a, b):
    while b != 0:
        t = a % b
        a = b
        b = t
    if a < 0:
        return 0 - a
    return a


def powmod(b, e, m):
    r = 1
    b = b % m
    while e > 0:
        if e % 2 == 1:
            r = r * b % m
        b = b * b % m
        e = (e - e % 2) // 2
    if r < 0:
        r = r + m
    return r


coprime = total = 0
for a in range(1, N):
    for b in range(1, N):
        g = gcd(a, b)
        if g == 1:
            coprime += 1
        total += g
print(coprime)
print(total)
primes = 0
k = 100001
while k < 100001 + N * 40:
    if powmod(2, k - 1, k) == 1 and powmod(3, k - 1, k) == 1:
        primes += 1
    k = k + 2
print(primes)
