# Spectral norm of the infinite matrix a(i, j) = 1 / ((i + j)(i + j + 1) / 2 + i + 1), cut
# to N × N: the power method on AᵀA, with each entry computed by a call where it is used.
import math

N = 200


def entry(i, j):
    k = i + j
    return 1.0 / (k * (k + 1) // 2 + i + 1)


def times(v, out):
    """out = A v"""
    for i in range(N):
        s = 0.0
        for j in range(N):
            s = s + entry(i, j) * v[j]
        out[i] = s


def times_transposed(v, out):
    """out = Aᵀ v"""
    for i in range(N):
        s = 0.0
        for j in range(N):
            s = s + entry(j, i) * v[j]
        out[i] = s


u = [1.0] * N
v = [0.0] * N
mid = [0.0] * N
for k in range(10):
    times(u, mid)
    times_transposed(mid, v)
    times(v, mid)
    times_transposed(mid, u)
uv = vv = 0.0
for i in range(N):
    uv = uv + u[i] * v[i]
    vv = vv + v[i] * v[i]
ratio = uv / vv
# The square root by Newton's steps from 1 (the ratio lies near 1.6); the result is printed
# as text, which has six digits, and as its millionths, which all three compute alike.
r = 1.0
for k in range(20):
    r = (r + ratio / r) * 0.5
print("%g" % r)
print(math.floor(r * 1000000.0))
