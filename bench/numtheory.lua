-- %-heavy number theory: Euclid's gcd over many pairs, and modular powers by squaring
-- (a Fermat test of the odd numbers in a range).
local N = 900
local function gcd(a, b)
  while b ~= 0 do
    local t = a % b
    a = b
    b = t
  end
  if a < 0 then return 0 - a end
  return a
end
local function powmod(b, e, m)
  local r = 1
  b = b % m
  while e > 0 do
    if e % 2 == 1 then
      r = r * b % m
    end
    b = b * b % m
    e = math.floor((e - e % 2) / 2)
  end
  if r < 0 then r = r + m end
  return r
end
local coprime, sum = 0, 0
for a = 1, N - 1 do
  for b = 1, N - 1 do
    local g = gcd(a, b)
    if g == 1 then coprime = coprime + 1 end
    sum = sum + g
  end
end
print(coprime)
print(sum)
local primes = 0
local k = 100001
while k < 100001 + N * 40 do
  if powmod(2, k - 1, k) == 1 and powmod(3, k - 1, k) == 1 then primes = primes + 1 end
  k = k + 2
end
print(primes)
