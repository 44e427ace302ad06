-- Binary trees: trees of two-field records built bottom-up and walked recursively to count
-- their nodes, many of each depth, next to one tree that lives the whole run. The collector
-- takes each round's trees back.
local N = 11
local function make(d)
  if d == 0 then return {left = false, right = false} end
  return {left = make(d - 1), right = make(d - 1)}
end
local function count(t)
  if not t.left then return 1 end
  return 1 + count(t.left) + count(t.right)
end
local min_depth = 4
local max_depth = N
print("stretch " .. count(make(max_depth + 1)))
local long_lived = make(max_depth)
local d = min_depth
while d <= max_depth do
  local times = 1
  for k = 0, max_depth - d + min_depth - 1 do times = times * 2 end
  local sum = 0
  for i = 0, times - 1 do sum = sum + count(make(d)) end
  print(times .. " trees of depth " .. d .. ": " .. sum)
  d = d + 2
end
print("long-lived " .. count(long_lived))
