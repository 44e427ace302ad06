# Big numbers: N! in an array of limbs of four decimal digits, least significant first,
# multiplied limb by limb with the carry passed on; then its digits are counted and summed.
# The tests of r < 0 and the exact quotients (t - r) / b stand for the program's own, which
# the machine's rounding / and its remainder nearest to zero need.
N = 5000
base = 10000
num = [1]
for k in range(2, N + 1):
    carry = 0
    n = len(num)
    for i in range(n):
        t = num[i] * k + carry
        r = t % base
        if r < 0:
            r += base
        num[i] = r
        carry = (t - r) // base
    while carry > 0:
        r = carry % base
        if r < 0:
            r += base
        num.append(r)
        carry = (carry - r) // base
# Every limb but the top one has four digits.
digits = (len(num) - 1) * 4
top = num[-1]
while top > 0:
    digits += 1
    r = top % 10
    if r < 0:
        r += 10
    top = (top - r) // 10
total = zeros = 0
past_zeros = False
for limb in num:
    v = limb
    for j in range(4):
        d = v % 10
        if d < 0:
            d += 10
        total += d
        if d == 0 and not past_zeros:
            zeros += 1
        else:
            past_zeros = True
        v = (v - d) // 10
print(digits)
print(total)
print(zeros)
print(num[-1])
print(num[-2])
