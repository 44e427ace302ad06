-- Modular products near the wrap limit: the modulus is close to the square root of the
-- largest integer, so every product comes within a few percent of it. The tests of r < 0
-- stand for the program's own, which turn the machine's remainder nearest to zero into this %.
local N = 1000000
local M = 375283
local x, y, sum = 1, 374999, 0
for i = 0, N - 1 do
  x = x * y % M
  if x < 0 then x = x + M end
  local r = x % 7
  if r < 0 then r = r + 7 end
  y = y + r - 3
  if y >= M then y = y - M + 1 end
  if y <= 0 then y = y + M - 1 end
  sum = sum + x
  if sum >= 100000000000 then sum = sum - 100000000000 end
end
print(x)
print(y)
print(sum)
