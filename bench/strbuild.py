# String building: records joined field by field into lines, a line closed when it is long.
# The machine's % is the remainder nearest to zero (here for a >= 0).


def bmod(a, b):
    r = a % b
    if 2 * r > b:
        r -= b
    return r


N = 400000
line = ""
lines = chars = 0
for i in range(N):
    line = line + "id=" + str(i) + ";k=" + str(bmod(i * 37, 1000)) + ","
    if len(line) > 2000:
        lines += 1
        chars += len(line)
        line = ""
print(lines)
print(chars + len(line))
print(line)
