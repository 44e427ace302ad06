-- Takeuchi's function: three arguments, and calls whose arguments are calls.
local N = 24
local function tak(x, y, z)
  if y < x then return tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y)) end
  return z
end
local sum = 0
for k = 0, 3 do
  sum = sum + tak(N + k, math.floor(N * 2 / 3), math.floor(N / 3))
end
print(tak(N, math.floor(N * 2 / 3), math.floor(N / 3)))
print(sum)
