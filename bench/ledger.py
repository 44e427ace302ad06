# A ledger: 400 accounts kept as records in a dict under the keys "acct0" … "acct399".
# Each update builds its key from the account number, looks the record up and changes three
# of its fields. The tests of r < 0 stand for the program's own, which turn the machine's
# remainder nearest to zero into this %.
N = 1000000
accounts = 400
x = 12345


def next_x():
    global x
    x = (x * 1103 + 12345) % 999983
    if x < 0:
        x += 999983
    return x


class Account:
    def __init__(self, balance, count, largest, last):
        self.balance = balance
        self.count = count
        self.largest = largest
        self.last = last


ledger = {}
for a in range(accounts):
    ledger["acct" + str(a)] = Account(1000, 0, 0, -1)
for t in range(N):
    r = next_x()
    a = r % accounts
    if a < 0:
        a += accounts
    amount = r % 1001
    if amount < 0:
        amount += 1001
    amount = amount - 500
    c = ledger["acct" + str(a)]
    c.balance = c.balance + amount
    c.count = c.count + 1
    if amount > c.largest:
        c.largest = amount
    c.last = t % 1000
    if c.last < 0:
        c.last += 1000
total = weighted = most = largest_sum = 0
for a in range(accounts):
    c = ledger["acct" + str(a)]
    total += c.balance
    weighted = (weighted * 31 + c.balance + c.last) % 1000003
    if weighted < 0:
        weighted += 1000003
    if c.count > most:
        most = c.count
    largest_sum += c.largest
print(total)
print(weighted)
print(most)
print(largest_sum)
print(ledger["acct7"].balance)
