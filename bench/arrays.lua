-- Array index and length loops: an array of a thousand numbers read by index, bounded by its
-- length, pass after pass, with a running prefix sum written back.
-- The machine's % is the remainder nearest to zero (here for a >= 0).
local function bmod(a, b)
  local r = a % b
  if 2 * r > b then r = r - b end
  return r
end
local N = 2000
local a = {}
for i = 0, 999 do a[#a + 1] = bmod(i, 10) end
local sum = 0
for r = 0, N - 1 do
  local acc = 0
  for i = 1, #a do
    acc = acc + a[i]
    if acc > 1000 then acc = acc - 1000 end
    a[i] = acc
  end
  local i = 1
  while i <= #a do
    sum = sum + a[i]
    i = i + 7
  end
end
print(a[1])
print(a[1000])
print(sum)
