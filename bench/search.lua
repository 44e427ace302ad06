-- A string search over millions of letters: a text of random letters, and every place where
-- each of many three-letter patterns occurs in it.
-- The machine's / rounds to the nearest and its % is the remainder nearest to zero.
local function bmod(a, b)
  local r = a % b
  if 2 * r > b then r = r - b end
  return r
end
local function bdiv(a, b) return math.floor((a - bmod(a, b)) / b) end
local N = 1000
local L = 4000
local x = 12345
local function next_x()
  x = x * 75 + 74
  x = bmod(x, 65537)
  if x < 0 then x = x + 65537 end
  return x
end
local function letter(k) return string.sub("abcd", k + 1, k + 1) end
local text, piece = "", ""
for i = 0, L - 1 do
  piece = piece .. letter(bmod(bdiv(next_x(), 7), 4) + 1)
  if #piece == 100 then
    text = text .. piece
    piece = ""
  end
end
text = text .. piece
local sum, most, most_pattern = 0, 0, ""
for r = 0, N - 1 do
  local pattern = letter(bmod(next_x(), 4) + 1) .. letter(bmod(next_x(), 4) + 1) .. letter(bmod(next_x(), 4) + 1)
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
