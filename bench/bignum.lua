-- Big numbers: N! in an array of limbs of four decimal digits, least significant first,
-- multiplied limb by limb with the carry passed on; then its digits are counted and summed.
-- The tests of r < 0 and the exact quotients (t - r) / b stand for the program's own, which
-- the machine's rounding / and its remainder nearest to zero need.
local N = 5000
local base = 10000
local num = {1}
for k = 2, N do
  local carry = 0
  local n = #num
  for i = 1, n do
    local t = num[i] * k + carry
    local r = t % base
    if r < 0 then r = r + base end
    num[i] = r
    carry = math.floor((t - r) / base)
  end
  while carry > 0 do
    local r = carry % base
    if r < 0 then r = r + base end
    num[#num + 1] = r
    carry = math.floor((carry - r) / base)
  end
end
-- Every limb but the top one has four digits.
local digits = (#num - 1) * 4
local top = num[#num]
while top > 0 do
  digits = digits + 1
  local r = top % 10
  if r < 0 then r = r + 10 end
  top = math.floor((top - r) / 10)
end
local sum, zeros, past_zeros = 0, 0, false
for _, limb in ipairs(num) do
  local v = limb
  for j = 0, 3 do
    local d = v % 10
    if d < 0 then d = d + 10 end
    sum = sum + d
    if d == 0 and not past_zeros then zeros = zeros + 1 else past_zeros = true end
    v = math.floor((v - d) / 10)
  end
end
print(digits)
print(sum)
print(zeros)
print(num[#num])
print(num[#num - 1])
