-- String building: records joined field by field into lines, a line closed when it is long.
-- The machine's % is the remainder nearest to zero (here for a >= 0).
local function bmod(a, b)
  local r = a % b
  if 2 * r > b then r = r - b end
  return r
end
local N = 400000
local line, lines, chars = "", 0, 0
for i = 0, N - 1 do
  line = line .. "id=" .. i .. ";k=" .. bmod(i * 37, 1000) .. ","
  if #line > 2000 then
    lines = lines + 1
    chars = chars + #line
    line = ""
  end
end
print(lines)
print(chars + #line)
print(line)
