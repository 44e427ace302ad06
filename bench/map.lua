local m = {}
for k = 0, 100000 - 1 do
  m[k] = k * 2
end
local s = 0
for k = 0, 100000 - 1 do
  s = s + m[k]
end
print(s)
