# String building: records joined field by field into lines, a line closed when it is long.
N = 400000
line = ""
lines = chars = 0
for i in range(N):
    k = i * 37 % 1000
    if k < 0:
        k += 1000
    line = line + "id=" + str(i) + ";k=" + str(k) + ","
    if len(line) > 2000:
        lines += 1
        chars += len(line)
        line = ""
print(lines)
print(chars + len(line))
print(line)
