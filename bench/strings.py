line, length, total, digit = "", 0, 0, 0
for i in range(1000000):
    line = line + str(digit)
    digit = digit + 1
    if digit == 10:
        digit = 0
    length = length + 1
    if length == 999:
        total = total + length
        line = ""
        length = 0
print(total + length)
print(line)
