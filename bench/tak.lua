-- Takeuchi's function: three arguments, and calls whose arguments are calls.
local N = 24
local function tak(x, y, z)
  if y < x then return tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y)) end
  return z
end
local sum = 0
for k = 0, 3 do
  sum = sum + tak(N + k, 16, 8)
end
print(tak(N, 16, 8))
print(sum)
