# Modular products near the wrap limit: the modulus is close to the square root of the
# largest integer, so every product comes within a few percent of it.
import math


def bmod(a, b):  # the remainder nearest to zero, a tie keeping the sign of a
    r = int(math.fmod(a, b))
    if 2 * r > b:
        r -= b
    elif 2 * r < -b:
        r += b
    return r


N = 1000000
M = 375283
x, y, total = 1, 374999, 0
for i in range(N):
    x = bmod(x * y, M)
    if x < 0:
        x += M
    y = y + bmod(x, 7) - 3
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
