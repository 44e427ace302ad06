-- Modular products near the wrap limit: the modulus is close to the square root of the
-- largest integer, so every product comes within a few percent of it.
local function bmod(a, b)  -- the remainder nearest to zero, a tie keeping the sign of a
  local r = math.fmod(a, b)
  if 2 * r > b then r = r - b elseif 2 * r < -b then r = r + b end
  return r
end
local N = 1000000
local M = 375283
local x, y, sum = 1, 374999, 0
for i = 0, N - 1 do
  x = bmod(x * y, M)
  if x < 0 then x = x + M end
  y = y + bmod(x, 7) - 3
  if y >= M then y = y - M + 1 end
  if y <= 0 then y = y + M - 1 end
  sum = sum + x
  if sum >= 100000000000 then sum = sum - 100000000000 end
end
print(x)
print(y)
print(sum)
