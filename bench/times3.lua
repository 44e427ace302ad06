-- Products and quotients by powers of three, which become trit shifts: k * 3, k * 9, a
-- division by 27 of a multiple of 27, beside a product by 4 for comparison.
local N = 3000000
local sum, four, k = 0, 0, 0
for i = 0, N - 1 do
  sum = sum + k * 3 + k * 9 - math.floor((k * 81) / 27)
  four = four + k * 4
  k = k + 1
  if k == 1000 then k = 0 end
end
print(sum)
print(four)
