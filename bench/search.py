# A string search over millions of letters: a text of random letters, and every place where
# each of many three-letter patterns occurs in it.
# The machine's / rounds to the nearest and its % is the remainder nearest to zero.


def bmod(a, b):
    r = a % b
    if 2 * r > b:
        r -= b
    return r


def bdiv(a, b):
    return (a - bmod(a, b)) // b


N = 1000
L = 4000
x = 12345


def next_x():
    global x
    x = x * 75 + 74
    x = bmod(x, 65537)
    if x < 0:
        x += 65537
    return x


def letter(k):
    return "abcd"[k]


text = ""
piece = ""
for i in range(L):
    piece = piece + letter(bmod(bdiv(next_x(), 7), 4) + 1)
    if len(piece) == 100:
        text = text + piece
        piece = ""
text = text + piece
total = most = 0
most_pattern = ""
for r in range(N):
    pattern = letter(bmod(next_x(), 4) + 1) + letter(bmod(next_x(), 4) + 1) + letter(bmod(next_x(), 4) + 1)
    count = 0
    p = text.find(pattern, 0)
    while p >= 0:
        count += 1
        p = text.find(pattern, p + 1)
    total += count
    if count > most:
        most = count
        most_pattern = pattern
print(len(text))
print(most_pattern)
print(most)
print(total)
