-- The sieve of Eratosthenes over an array: the primes below N, their count, the largest and
-- a sum of every hundredth.
local N = 2000000
local cells = {}
for i = 0, N - 1 do cells[i] = 1 end
local p = 2
while p * p < N do
  if cells[p] == 1 then
    local q = p * p
    while q < N do
      cells[q] = 0
      q = q + p
    end
  end
  p = p + 1
end
local count, largest, sum = 0, 0, 0
for i = 2, N - 1 do
  if cells[i] == 1 then
    count = count + 1
    largest = i
    if count % 100 == 0 then sum = sum + i end
  end
end
print(count)
print(largest)
print(sum)
