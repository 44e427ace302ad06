-- Word frequency: words of two or three syllables drawn at random, counted in a map whose
-- keys are the words. The tests of r < 0 stand for the program's own, which turn the
-- machine's remainder nearest to zero into this %.
local N = 200000
local syllables = {"ka", "no", "ri", "su", "te", "mo", "ha", "ze"}
local x = 4321
local function next_x()
  x = (x * 75 + 74) % 65537
  if x < 0 then x = x + 65537 end
  return x
end
local function any_syllable()
  local r = next_x() % 8
  if r < 0 then r = r + 8 end
  return syllables[r + 1]
end
local count = {}
local kinds = 0
for i = 0, N - 1 do
  local w = any_syllable() .. any_syllable()
  if next_x() % 3 == 0 then w = w .. any_syllable() end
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
