# A string search over millions of letters: a text of random letters, and every place where
# each of many three-letter patterns occurs in it. The tests of r < 0 stand for the
# program's own, which turn the machine's remainder nearest to zero into this %.
N = 1000
L = 4000
x = 12345


def next_x():
    global x
    x = (x * 75 + 74) % 65537
    if x < 0:
        x += 65537
    return x


def any_letter():
    r = next_x() % 4
    if r < 0:
        r += 4
    return "abcd"[r]


text = ""
piece = ""
for i in range(L):
    piece = piece + any_letter()
    if len(piece) == 100:
        text = text + piece
        piece = ""
text = text + piece
total = most = 0
most_pattern = ""
for r in range(N):
    pattern = any_letter() + any_letter() + any_letter()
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
