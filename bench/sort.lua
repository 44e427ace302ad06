local a, n, x = {}, 100000, 0
for i = 0, n - 1 do
  x = x + 7919
  if x >= 100003 then x = x - 100003 end
  a[i] = x
end

local function sort(lo, hi)
  if lo >= hi then return 0 end
  local p = a[math.floor((lo + hi) / 2)]
  local i, j = lo, hi
  while i <= j do
    while a[i] < p do i = i + 1 end
    while a[j] > p do j = j - 1 end
    if i <= j then
      local t = a[i]
      a[i] = a[j]
      a[j] = t
      i = i + 1
      j = j - 1
    end
  end
  sort(lo, j)
  sort(i, hi)
  return 0
end

sort(0, n - 1)
local s, bad = 0, 0
for i = 1, n - 1 do
  if a[i - 1] > a[i] then bad = bad + 1 end
end
for i = 0, n - 1 do s = s + a[i] end
print(a[0])
print(a[math.floor(n / 2)])
print(a[n - 1])
print(s)
print(bad)
