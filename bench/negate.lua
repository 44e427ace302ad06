-- Unary minus: an alternating sum, distances by absolute value and a sign flipped at each
-- wall of a bouncing counter.
local N = 2000000
local sum, dist, x, v = 0, 0, 0, 3
for i = 0, N - 1 do
  local d = x - 250
  if d < 0 then d = -d end
  dist = dist + d
  sum = -sum + x
  x = x + v
  if x > 500 or x < 0 then v = -v end
end
print(sum)
print(dist)
print(x)
