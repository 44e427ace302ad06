-- A string search over millions of letters: a text of random letters, and every place where
-- each of many three-letter patterns occurs in it. The tests of r < 0 stand for the
-- program's own, which turn the machine's remainder nearest to zero into this %.
local N = 1000
local L = 4000
local x = 12345
local function next_x()
  x = (x * 75 + 74) % 65537
  if x < 0 then x = x + 65537 end
  return x
end
local function any_letter()
  local r = next_x() % 4
  if r < 0 then r = r + 4 end
  return string.sub("abcd", r + 1, r + 1)
end
local text, piece = "", ""
for i = 0, L - 1 do
  piece = piece .. any_letter()
  if #piece == 100 then
    text = text .. piece
    piece = ""
  end
end
text = text .. piece
local sum, most, most_pattern = 0, 0, ""
for r = 0, N - 1 do
  local pattern = any_letter() .. any_letter() .. any_letter()
  local count = 0
  local p = string.find(text, pattern, 1, true)
  while p do
    count = count + 1
    p = string.find(text, pattern, p + 1, true)
  end
  sum = sum + count
  if count > most then
    most = count
    most_pattern = pattern
  end
end
print(#text)
print(most_pattern)
print(most)
print(sum)
