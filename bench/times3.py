# Products and quotients by powers of three, which become trit shifts: k * 3, k * 9, a
# division by 27 of a multiple of 27, beside a product by 4 for comparison.
N = 3000000
total = four = k = 0
for i in range(N):
    total = total + k * 3 + k * 9 - (k * 81) // 27
    four = four + k * 4
    k = k + 1
    if k == 1000:
        k = 0
print(total)
print(four)
