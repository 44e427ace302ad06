# Calls through function values: a merge sort that takes its comparison as an argument and
# calls it for every pair it weighs, sorting the same numbers three ways, and a loop that
# applies a function given to it to every element. The tests of r < 0 stand for the
# program's own, which turn the machine's remainder nearest to zero into this %.
N = 2000
R = 20
seed = 99


def next_x():
    global seed
    seed = (seed * 1103 + 12345) % 999983
    if seed < 0:
        seed += 999983
    return seed


def mod(a, b):
    r = a % b
    if r < 0:
        r += b
    return r


# Comparisons: negative when a goes first, positive when b does, 0 for a tie.
def ascending(a, b):
    return a - b


def descending(a, b):
    return b - a


def last_digit(a, b):
    d = mod(a, 10) - mod(b, 10)
    if d != 0:
        return d
    return a - b


# A stable merge sort of a[lo .. hi) through the scratch array t.
t = []


def sort(a, lo, hi, compare):
    if hi - lo < 2:
        return 0
    mid = (lo + hi) // 2
    sort(a, lo, mid, compare)
    sort(a, mid, hi, compare)
    i = lo
    j = mid
    k = lo
    while i < mid and j < hi:
        if compare(a[i], a[j]) <= 0:
            t[k] = a[i]
            i += 1
        else:
            t[k] = a[j]
            j += 1
        k += 1
    while i < mid:
        t[k] = a[i]
        i += 1
        k += 1
    while j < hi:
        t[k] = a[j]
        j += 1
        k += 1
    for m in range(lo, hi):
        a[m] = t[m]
    return 0


def apply(a, f):
    for i in range(len(a)):
        a[i] = f(a[i])


def scramble(v):
    return mod(v * 37 + 11, 10007)


def square(v):
    return mod(v * v, 10007)


def check(a):
    s = 0
    for i in range(len(a)):
        s = mod(s * 31 + a[i], 1000003)
    return s


nums = []
for i in range(N):
    nums.append(mod(next_x(), 10007))
    t.append(0)
comparisons = [ascending, descending, last_digit]
maps = [scramble, square]
for r in range(R):
    for c in range(3):
        sort(nums, 0, N, comparisons[c])
        print(str(r) + " " + str(c) + " " + str(nums[0]) + " " + str(nums[N - 1]) + " " + str(check(nums)))
    apply(nums, maps[mod(r, 2)])
print(check(nums))
