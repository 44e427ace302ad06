local s = 0
for i = 0, 100000000 - 1 do
  s = s + 3
end
print(s)
