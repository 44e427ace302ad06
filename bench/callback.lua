-- Calls through function values: a merge sort that takes its comparison as an argument and
-- calls it for every pair it weighs, sorting the same numbers three ways, and a loop that
-- applies a function given to it to every element. The tests of r < 0 stand for the
-- program's own, which turn the machine's remainder nearest to zero into this %.
local N = 2000
local R = 20
local seed = 99
local function next_x()
  seed = (seed * 1103 + 12345) % 999983
  if seed < 0 then seed = seed + 999983 end
  return seed
end
local function mod(a, b)
  local r = a % b
  if r < 0 then r = r + b end
  return r
end
-- Comparisons: negative when a goes first, positive when b does, 0 for a tie.
local function ascending(a, b) return a - b end
local function descending(a, b) return b - a end
local function last_digit(a, b)
  local d = mod(a, 10) - mod(b, 10)
  if d ~= 0 then return d end
  return a - b
end
-- A stable merge sort of a[lo .. hi) through the scratch array t (positions from 0).
local t = {}
local function sort(a, lo, hi, compare)
  if hi - lo < 2 then return 0 end
  local mid = math.floor((lo + hi) / 2)
  sort(a, lo, mid, compare)
  sort(a, mid, hi, compare)
  local i, j, k = lo, mid, lo
  while i < mid and j < hi do
    if compare(a[i], a[j]) <= 0 then
      t[k] = a[i]
      i = i + 1
    else
      t[k] = a[j]
      j = j + 1
    end
    k = k + 1
  end
  while i < mid do t[k] = a[i] i = i + 1 k = k + 1 end
  while j < hi do t[k] = a[j] j = j + 1 k = k + 1 end
  for m = lo, hi - 1 do a[m] = t[m] end
  return 0
end
local function apply(a, f)
  for i = 0, N - 1 do a[i] = f(a[i]) end
end
local function scramble(v) return mod(v * 37 + 11, 10007) end
local function square(v) return mod(v * v, 10007) end
local function check(a)
  local s = 0
  for i = 0, N - 1 do s = mod(s * 31 + a[i], 1000003) end
  return s
end
local nums = {}
for i = 0, N - 1 do
  nums[i] = mod(next_x(), 10007)
  t[i] = 0
end
local comparisons = {ascending, descending, last_digit}
local maps = {scramble, square}
for r = 0, R - 1 do
  for c = 0, 2 do
    sort(nums, 0, N, comparisons[c + 1])
    print(r .. " " .. c .. " " .. nums[0] .. " " .. nums[N - 1] .. " " .. check(nums))
  end
  apply(nums, maps[mod(r, 2) + 1])
end
print(check(nums))
