# Recursion with several arguments: the towers of Hanoi, each move folded into a checksum,
# and a count of lattice paths by a four-argument recursion.
N = 20
total = count = 0


def move(n, frm, to, via):
    global total, count
    if n == 0:
        return 0
    move(n - 1, frm, via, to)
    count += 1
    total = (total * 7 + frm * 3 + to + n) % 1000003
    if total < 0:
        total += 1000003
    move(n - 1, via, to, frm)
    return 0


def paths(x, y, w, h):
    if x == w or y == h:
        return 1
    return paths(x + 1, y, w, h) + paths(x, y + 1, w, h)


move(N, 1, 3, 2)
print(count)
print(total)
print(paths(0, 0, N // 2, N // 2 + 1))
