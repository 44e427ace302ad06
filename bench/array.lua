local a, v = {}, 0
for i = 0, 1000000 - 1 do
  a[i] = v
  v = v + 1
  if v == 1000 then v = 0 end
end
local s = 0
for i = 0, 1000000 - 1 do
  s = s + a[i]
end
print(s)
