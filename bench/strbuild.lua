-- String building: records joined field by field into lines, a line closed when it is long.
local N = 400000
local line, lines, chars = "", 0, 0
for i = 0, N - 1 do
  local k = i * 37 % 1000
  if k < 0 then k = k + 1000 end
  line = line .. "id=" .. i .. ";k=" .. k .. ","
  if #line > 2000 then
    lines = lines + 1
    chars = chars + #line
    line = ""
  end
end
print(lines)
print(chars + #line)
print(line)
