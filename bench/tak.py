# Takeuchi's function: three arguments, and calls whose arguments are calls.
import sys

sys.setrecursionlimit(10000)
N = 24


def tak(x, y, z):
    if y < x:
        return tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y))
    return z


total = 0
for k in range(4):
    total += tak(N + k, N * 2 // 3, N // 3)
print(tak(N, N * 2 // 3, N // 3))
print(total)
