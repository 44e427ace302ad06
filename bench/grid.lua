-- Game of Life on a 60 × 60 torus kept in one flat array, row after row: each neighbour's
-- row and column wrap around with %. The tests of r < 0 stand for the program's own, which
-- turn the machine's remainder nearest to zero into this %.
local N = 500
local W, H = 60, 60
local seed = 777
local function next_x()
  seed = (seed * 1103 + 12345) % 999983
  if seed < 0 then seed = seed + 999983 end
  return seed
end
local board, next_board = {}, {}
for i = 0, W * H - 1 do
  local r = next_x() % 3
  if r < 0 then r = r + 3 end
  if r == 0 then board[i] = 1 else board[i] = 0 end
  next_board[i] = 0
end
local function generation(a, b)
  for y = 0, H - 1 do
    for x = 0, W - 1 do
      local neighbours = 0
      for dy = -1, 1 do
        local yy = (y + dy) % H
        if yy < 0 then yy = yy + H end
        for dx = -1, 1 do
          local xx = (x + dx) % W
          if xx < 0 then xx = xx + W end
          neighbours = neighbours + a[yy * W + xx]
        end
      end
      local alive = a[y * W + x]
      neighbours = neighbours - alive
      if neighbours == 3 or (alive == 1 and neighbours == 2) then b[y * W + x] = 1 else b[y * W + x] = 0 end
    end
  end
end
for g = 0, N - 1 do
  generation(board, next_board)
  board, next_board = next_board, board
end
local alive, trace = 0, 0
for i = 0, W * H - 1 do
  if board[i] == 1 then
    alive = alive + 1
    trace = (trace * 7 + i) % 1000003
    if trace < 0 then trace = trace + 1000003 end
  end
end
print(alive)
print(trace)
