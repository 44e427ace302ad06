# Records: lists of three-field records made in a loop, each linked to the one before it
# through its second field, then walked to sum their fields; then binary trees of two-field
# records built bottom-up and counted recursively. The collector takes each round back.
N = 100000
total = 0
for r in range(20):
    lst = None
    a = b = 0
    for i in range(N):
        lst = (a, lst, r + b)
        a += 1
        if a == 1000:
            a = 0
        b += 1
        if b == 7:
            b = 0
    s = 0
    p = lst
    while p is not None:
        s += p[0] * p[2]
        p = p[1]
    total = (total * 31 + s) % 1000003
    if total < 0:
        total += 1000003
print(total)


def make(d):
    if d == 0:
        return (None, None)
    return (make(d - 1), make(d - 1))


def count(t):
    if t[0] is None:
        return 1
    return 1 + count(t[0]) + count(t[1])


nodes = 0
for k in range(N // 1000):
    nodes += count(make(10))
print(nodes)
