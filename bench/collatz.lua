-- Collatz chain lengths below N: %, / and branches in a loop inside a loop.
local N = 30000
local longest, longest_start, sum = 0, 0, 0
for s = 1, N - 1 do
  local n = s
  local len = 1
  while n ~= 1 do
    if n % 2 == 0 then n = math.floor(n / 2) else n = 3 * n + 1 end
    len = len + 1
  end
  sum = sum + len
  if len > longest then
    longest = len
    longest_start = s
  end
end
print(longest_start)
print(longest)
print(sum)
