-- Word frequency: words of two or three syllables drawn at random, counted in a map whose
-- keys are the words.
-- The machine's % is the remainder nearest to zero (here for a >= 0).
local function bmod(a, b)
  local r = a % b
  if 2 * r > b then r = r - b end
  return r
end
local N = 200000
local syllables = {"ka", "no", "ri", "su", "te", "mo", "ha", "ze"}
local x = 4321
local function next_x()
  x = x * 75 + 74
  x = bmod(x, 65537)
  if x < 0 then x = x + 65537 end
  return x
end
local count = {}
local kinds = 0
for i = 0, N - 1 do
  local w = syllables[bmod(next_x(), 8) + 4] .. syllables[bmod(next_x(), 8) + 4]
  if bmod(next_x(), 3) == 0 then w = w .. syllables[bmod(next_x(), 8) + 4] end
  if count[w] then
    count[w] = count[w] + 1
  else
    count[w] = 1
    kinds = kinds + 1
  end
end
print(kinds)
print(count["kano"] or -1)
print(count["zeze"] or -1)
print(count["sutemo"] or -1)
local most = 0
for _, a in ipairs(syllables) do
  for _, b in ipairs(syllables) do
    local c = count[a .. b] or -1
    if c > most then most = c end
  end
end
print(most)
