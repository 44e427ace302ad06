-- Floats: the Mandelbrot set on a grid, the points inside counted and the escape times
-- summed.
local N = 40
local limit = 50
local inside, steps = 0, 0
for j = 0, N - 1 do
  local cy = -1.2 + j * (2.4 / N)
  for i = 0, N * 2 - 1 do
    local cx = -2.1 + i * (2.8 / (N * 2))
    local x, y = 0.0, 0.0
    local k = 0
    while k < limit and x * x + y * y <= 4.0 do
      local t = x * x - y * y + cx
      y = 2.0 * x * y + cy
      x = t
      k = k + 1
    end
    if k == limit then inside = inside + 1 end
    steps = steps + k
  end
end
print(inside)
print(steps)
