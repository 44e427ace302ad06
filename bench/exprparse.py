# Expressions: arithmetic texts drawn at random, then read back one character at a time by a
# recursive-descent evaluator whose rules call each other, with the text and the position
# kept in globals. Values are taken modulo 10007; the tests of r < 0 stand for the program's
# own, which turn the machine's remainder nearest to zero into this %.
N = 15000
M = 10007
x = 2024


def next_x(n):
    global x
    x = (x * 1103 + 12345) % 999983
    if x < 0:
        x += 999983
    r = x % n
    if r < 0:
        r += n
    return r


def mod(v):
    r = v % M
    if r < 0:
        r += M
    return r


# The generator: a sum of terms, a term a product of factors, a factor a number, a negated
# factor or a bracketed sum one level down.
def make_sum(d):
    s = make_product(d)
    k = next_x(3)
    while k > 0:
        if next_x(2) == 0:
            s = s + " + "
        else:
            s = s + "-"
        s = s + make_product(d)
        k = k - 1
    return s


def make_product(d):
    s = make_factor(d)
    if next_x(3) == 0:
        s = s + "*" + make_factor(d)
    return s


def make_factor(d):
    r = next_x(10)
    if d > 0 and r < 4:
        return "(" + make_sum(d - 1) + ")"
    if r == 4:
        return "-" + make_factor(d)
    return str(next_x(1000))


# The evaluator.
text = ""
pos = 0
stop = 0


def peek():
    global pos
    while pos < stop and ord(text[pos]) == 32:
        pos += 1
    if pos < stop:
        return ord(text[pos])
    return 0


def sum_():
    global pos
    v = product()
    c = peek()
    while c == 43 or c == 45:
        pos += 1
        if c == 43:
            v = mod(v + product())
        else:
            v = mod(v - product())
        c = peek()
    return v


def product():
    global pos
    v = factor()
    while peek() == 42:
        pos += 1
        v = mod(v * factor())
    return v


def factor():
    global pos
    c = peek()
    if c == 40:
        pos += 1
        v = sum_()
        peek()
        pos += 1
        return v
    if c == 45:
        pos += 1
        return mod(0 - factor())
    v = 0
    while c >= 48 and c <= 57:
        v = v * 10 + c - 48
        pos += 1
        c = peek()
    return v


total = chars = longest = 0
for i in range(N):
    text = make_sum(4)
    pos = 0
    stop = len(text)
    v = sum_()
    total = (total * 31 + v) % M
    if total < 0:
        total += M
    chars += stop
    if stop > longest:
        longest = stop
print(total)
print(chars)
print(longest)
