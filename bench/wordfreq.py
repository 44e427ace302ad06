# Word frequency: words of two or three syllables drawn at random, counted in a map whose
# keys are the words.
# The machine's % is the remainder nearest to zero (here for a >= 0).


def bmod(a, b):
    r = a % b
    if 2 * r > b:
        r -= b
    return r


N = 200000
syllables = ["ka", "no", "ri", "su", "te", "mo", "ha", "ze"]
x = 4321


def next_x():
    global x
    x = x * 75 + 74
    x = bmod(x, 65537)
    if x < 0:
        x += 65537
    return x


count = {}
kinds = 0
for i in range(N):
    w = syllables[bmod(next_x(), 8) + 3] + syllables[bmod(next_x(), 8) + 3]
    if bmod(next_x(), 3) == 0:
        w = w + syllables[bmod(next_x(), 8) + 3]
    if w in count:
        count[w] += 1
    else:
        count[w] = 1
        kinds += 1
print(kinds)
print(count.get("kano", -1))
print(count.get("zeze", -1))
print(count.get("sutemo", -1))
most = 0
for a in syllables:
    for b in syllables:
        c = count.get(a + b, -1)
        if c > most:
            most = c
print(most)
