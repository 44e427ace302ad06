-- Records: lists of three-field records made in a loop, each linked to the one before it
-- through its second field, then walked to sum their fields; then binary trees of two-field
-- records built bottom-up and counted recursively. The collector takes each round back.
local N = 100000
local total = 0
for r = 0, 19 do
  local list = false
  local a, b = 0, 0
  for i = 0, N - 1 do
    list = {a, list, r + b}
    a = a + 1
    if a == 1000 then a = 0 end
    b = b + 1
    if b == 7 then b = 0 end
  end
  local sum = 0
  local p = list
  while p do
    sum = sum + p[1] * p[3]
    p = p[2]
  end
  total = (total * 31 + sum) % 1000003
  if total < 0 then total = total + 1000003 end
end
print(total)
local function make(d)
  if d == 0 then return {false, false} end
  return {make(d - 1), make(d - 1)}
end
local function count(t)
  if not t[1] then return 1 end
  return 1 + count(t[1]) + count(t[2])
end
local nodes = 0
for k = 0, math.floor(N / 1000) - 1 do nodes = nodes + count(make(10)) end
print(nodes)
