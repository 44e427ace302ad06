-- Spectral norm of the infinite matrix a(i, j) = 1 / ((i + j)(i + j + 1) / 2 + i + 1), cut
-- to N × N: the power method on AᵀA, with each entry computed by a call where it is used.
local N = 200
local function entry(i, j)
  local k = i + j
  return 1.0 / (math.floor(k * (k + 1) / 2) + i + 1)
end
-- times(v, out): out = A v
local function times(v, out)
  for i = 0, N - 1 do
    local s = 0.0
    for j = 0, N - 1 do s = s + entry(i, j) * v[j + 1] end
    out[i + 1] = s
  end
end
-- times_transposed(v, out): out = Aᵀ v
local function times_transposed(v, out)
  for i = 0, N - 1 do
    local s = 0.0
    for j = 0, N - 1 do s = s + entry(j, i) * v[j + 1] end
    out[i + 1] = s
  end
end
local u, v, mid = {}, {}, {}
for i = 1, N do
  u[i] = 1.0
  v[i] = 0.0
  mid[i] = 0.0
end
for k = 0, 9 do
  times(u, mid)
  times_transposed(mid, v)
  times(v, mid)
  times_transposed(mid, u)
end
local uv, vv = 0.0, 0.0
for i = 1, N do
  uv = uv + u[i] * v[i]
  vv = vv + v[i] * v[i]
end
local ratio = uv / vv
-- The square root by Newton's steps from 1 (the ratio lies near 1.6); the result is printed
-- as text, which has six digits, and as its millionths, which all three compute alike.
local r = 1.0
for k = 0, 19 do r = (r + ratio / r) * 0.5 end
print(string.format("%g", r))
print(math.floor(r * 1000000.0))
