-- Logic operators in conditions: and, or and not over comparisons, counting the numbers that
-- pass several tests.
local N = 1000000
local a, b, c, k = 0, 0, 0, 0
for i = 0, N - 1 do
  local small = k < 500
  if small and k ~= 7 or k == 900 then a = a + 1 end
  if not (k > 200) and not (k < 50) or i > N - 10 then b = b + 1 end
  if not (k == 3 or k == 5) and (k < 100 or k > 950) then c = c + k end
  k = k + 1
  if k == 1000 then k = 0 end
end
print(a)
print(b)
print(c)
