-- Expressions: arithmetic texts drawn at random, then read back one character at a time by a
-- recursive-descent evaluator whose rules call each other, with the text and the position
-- kept in globals. Values are taken modulo 10007; the tests of r < 0 stand for the program's
-- own, which turn the machine's remainder nearest to zero into this %.
local N = 15000
local M = 10007
local x = 2024
local function next_x(n)
  x = (x * 1103 + 12345) % 999983
  if x < 0 then x = x + 999983 end
  local r = x % n
  if r < 0 then r = r + n end
  return r
end
local function mod(v)
  local r = v % M
  if r < 0 then r = r + M end
  return r
end

-- The generator: a sum of terms, a term a product of factors, a factor a number, a negated
-- factor or a bracketed sum one level down.
local make_sum, make_product, make_factor
function make_sum(d)
  local s = make_product(d)
  local k = next_x(3)
  while k > 0 do
    if next_x(2) == 0 then s = s .. " + " else s = s .. "-" end
    s = s .. make_product(d)
    k = k - 1
  end
  return s
end
function make_product(d)
  local s = make_factor(d)
  if next_x(3) == 0 then s = s .. "*" .. make_factor(d) end
  return s
end
function make_factor(d)
  local r = next_x(10)
  if d > 0 and r < 4 then return "(" .. make_sum(d - 1) .. ")" end
  if r == 4 then return "-" .. make_factor(d) end
  return "" .. next_x(1000)
end

-- The evaluator.
text, pos, stop = "", 0, 0
local sum, product, factor
local function peek()
  while pos < stop and string.byte(text, pos + 1) == 32 do pos = pos + 1 end
  if pos < stop then return string.byte(text, pos + 1) end
  return 0
end
function sum()
  local v = product()
  local c = peek()
  while c == 43 or c == 45 do
    pos = pos + 1
    if c == 43 then v = mod(v + product()) else v = mod(v - product()) end
    c = peek()
  end
  return v
end
function product()
  local v = factor()
  while peek() == 42 do
    pos = pos + 1
    v = mod(v * factor())
  end
  return v
end
function factor()
  local c = peek()
  if c == 40 then
    pos = pos + 1
    local v = sum()
    peek()
    pos = pos + 1
    return v
  end
  if c == 45 then
    pos = pos + 1
    return mod(0 - factor())
  end
  local v = 0
  while c >= 48 and c <= 57 do
    v = v * 10 + c - 48
    pos = pos + 1
    c = peek()
  end
  return v
end

local total, chars, longest = 0, 0, 0
for i = 0, N - 1 do
  text = make_sum(4)
  pos = 0
  stop = #text
  local v = sum()
  total = (total * 31 + v) % M
  if total < 0 then total = total + M end
  chars = chars + stop
  if stop > longest then longest = stop end
end
print(total)
print(chars)
print(longest)
