-- Recursion with several arguments: the towers of Hanoi, each move folded into a checksum,
-- and a count of lattice paths by a four-argument recursion.
local N = 20
local sum, count = 0, 0
local function move(n, from, to, via)
  if n == 0 then return 0 end
  move(n - 1, from, via, to)
  count = count + 1
  sum = (sum * 7 + from * 3 + to + n) % 1000003
  if sum < 0 then sum = sum + 1000003 end
  move(n - 1, via, to, from)
  return 0
end
local function paths(x, y, w, h)
  if x == w or y == h then return 1 end
  return paths(x + 1, y, w, h) + paths(x, y + 1, w, h)
end
move(N, 1, 3, 2)
print(count)
print(sum)
print(paths(0, 0, math.floor(N / 2), math.floor(N / 2) + 1))
