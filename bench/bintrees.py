# Binary trees: trees of two-field records built bottom-up and walked recursively to count
# their nodes, many of each depth, next to one tree that lives the whole run. The collector
# takes each round's trees back.
N = 11


class Node:
    __slots__ = ("left", "right")

    def __init__(self, left, right):
        self.left = left
        self.right = right


def make(d):
    if d == 0:
        return Node(None, None)
    return Node(make(d - 1), make(d - 1))


def count(t):
    if t.left is None:
        return 1
    return 1 + count(t.left) + count(t.right)


min_depth = 4
max_depth = N
print("stretch " + str(count(make(max_depth + 1))))
long_lived = make(max_depth)
d = min_depth
while d <= max_depth:
    times = 1
    for k in range(max_depth - d + min_depth):
        times = times * 2
    total = 0
    for i in range(times):
        total += count(make(d))
    print(str(times) + " trees of depth " + str(d) + ": " + str(total))
    d += 2
print("long-lived " + str(count(long_lived)))
