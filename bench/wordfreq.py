# Word frequency: words of two or three syllables drawn at random, counted in a map whose
# keys are the words. The tests of r < 0 stand for the program's own, which turn the
# machine's remainder nearest to zero into this %.
N = 200000
syllables = ["ka", "no", "ri", "su", "te", "mo", "ha", "ze"]
x = 4321


def next_x():
    global x
    x = (x * 75 + 74) % 65537
    if x < 0:
        x += 65537
    return x


def any_syllable():
    r = next_x() % 8
    if r < 0:
        r += 8
    return syllables[r]


count = {}
kinds = 0
for i in range(N):
    w = any_syllable() + any_syllable()
    if next_x() % 3 == 0:
        w = w + any_syllable()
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
