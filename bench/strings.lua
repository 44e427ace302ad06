local line, len, total, digit = "", 0, 0, 0
for i = 0, 1000000 - 1 do
  line = line .. digit
  digit = digit + 1
  if digit == 10 then digit = 0 end
  len = len + 1
  if len == 999 then
    total = total + len
    line = ""
    len = 0
  end
end
print(total + len)
print(line)
