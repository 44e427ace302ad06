-- A ledger: 400 accounts kept as records in a table under the keys "acct0" … "acct399".
-- Each update builds its key from the account number, looks the record up and changes three
-- of its fields. The tests of r < 0 stand for the program's own, which turn the machine's
-- remainder nearest to zero into this %.
local N = 1000000
local accounts = 400
local x = 12345
local function next_x()
  x = (x * 1103 + 12345) % 999983
  if x < 0 then x = x + 999983 end
  return x
end
local ledger = {}
for a = 0, accounts - 1 do
  ledger["acct" .. a] = {balance = 1000, count = 0, largest = 0, last = -1}
end
for t = 0, N - 1 do
  local r = next_x()
  local a = r % accounts
  if a < 0 then a = a + accounts end
  local amount = r % 1001
  if amount < 0 then amount = amount + 1001 end
  amount = amount - 500
  local c = ledger["acct" .. a]
  c.balance = c.balance + amount
  c.count = c.count + 1
  if amount > c.largest then c.largest = amount end
  c.last = t % 1000
  if c.last < 0 then c.last = c.last + 1000 end
end
local sum, weighted, most, largest_sum = 0, 0, 0, 0
for a = 0, accounts - 1 do
  local c = ledger["acct" .. a]
  sum = sum + c.balance
  weighted = (weighted * 31 + c.balance + c.last) % 1000003
  if weighted < 0 then weighted = weighted + 1000003 end
  if c.count > most then most = c.count end
  largest_sum = largest_sum + c.largest
end
print(sum)
print(weighted)
print(most)
print(largest_sum)
print(ledger["acct7"].balance)
