#!/usr/bin/env python3
"""Delta debugging of a program on which zorvikc and zorvikc_reference differ: statements and
blocks are removed, blocks put in place of the statement holding them, branches and parameters
dropped and expressions replaced by a part of themselves or a small literal, for as long as the
same parts still differ. A generated program is reduced as its tree (gen.py); any other source
by its lines, a line ending in `{` opening a block that a line starting with `}` closes.

    reduce.py [-b BUILD_DIR] [-t SECONDS] [-o OUT] PROGRAM.nur
"""
import argparse
import copy
import os
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import compare  # noqa: E402
import gen  # noqa: E402


class Oracle:
    """Tells whether a candidate still shows the mismatch: the parts that differed first
    (the first of stdout, stderr, status, or the side that timed out) still differ."""

    def __init__(self, tools, outcome, timeout, deadline):
        self.tools, self.deadline = tools, deadline
        sig = outcome.signature()
        self.keep = [s for s in sig if s.startswith("timeout-")] or [sig[0]]
        slowest = max(outcome.fast.seconds, outcome.ref.seconds)
        # Edits often make a loop or a recursion endless: such a candidate is given up soon.
        self.timeout = timeout if self.keep[0].startswith("timeout-") else min(timeout, max(1.0, 5 * slowest))
        self.cache = {}
        self.tests = 0

    def expired(self):
        return time.monotonic() > self.deadline

    def __call__(self, text):
        if text in self.cache:
            return self.cache[text]
        if self.expired():
            return False
        self.tests += 1
        o = compare.compare(self.tools, text, self.timeout, timeout_counts=self.keep[0].startswith("timeout-"))
        ok = o.kind == "mismatch" and all(k in o.signature() for k in self.keep)
        if ok and not self.keep[0].startswith("timeout-"):
            ok = not any(s.startswith("timeout-") for s in o.signature())
        self.cache[text] = ok
        return ok


# ---------------------------------------------------------------------------------------------
# Trees

BLOCK_SLOTS = {"for": (4,), "each": (3,), "while": (4,), "func": (3,), "method": (4,)}
EXPR_SLOTS = {"decl": (2,), "set": (2,), "iset": (1, 2, 3), "fset": (1, 3), "print": (1,), "expr": (1,),
              "ret": (1,), "if": (1,), "for": (2, 3), "each": (2,), "while": (3,)}


def get(tree, path):
    for i in path:
        tree = tree[i]
    return tree


def blocks(prog):
    """Paths of every statement list, outermost first."""
    out, queue = [], [()]
    while queue:
        path = queue.pop(0)
        out.append(path)
        for i, s in enumerate(get(prog, path)):
            for sub in stmt_blocks(s):
                queue.append(path + (i,) + sub)
    return out


def stmt_blocks(s):
    if s[0] == "if":
        subs = [(2,)] + [(3, k, 1) for k in range(len(s[3]))]
        if s[4] is not None:
            subs.append((4,))
        if s[5] is not None:
            subs.append((5,))
        return subs
    return [(k,) for k in BLOCK_SLOTS.get(s[0], ())]


def expr_paths(prog):
    """Paths of every expression, in pre-order."""
    out = []

    def walk_expr(e, path):
        if e is None:
            return
        out.append(path)
        t = e[0]
        if t == "b":
            walk_expr(e[2], path + (2,))
            walk_expr(e[3], path + (3,))
        elif t == "u":
            walk_expr(e[2], path + (2,))
        elif t == "c":
            for k in range(len(e[2])):
                walk_expr(e[2][k], path + (2, k))
        elif t == "i":
            walk_expr(e[1], path + (1,))
            walk_expr(e[2], path + (2,))
        elif t == "d":
            walk_expr(e[1], path + (1,))
        elif t == "m":
            walk_expr(e[1], path + (1,))
            for k in range(len(e[3])):
                walk_expr(e[3][k], path + (3, k))
        elif t == "a":
            for k in range(len(e[1])):
                walk_expr(e[1][k], path + (1, k))

    for bpath in blocks(prog):
        for i, s in enumerate(get(prog, bpath)):
            for k in EXPR_SLOTS.get(s[0], ()):
                walk_expr(s[k], bpath + (i, k))
            if s[0] == "if":
                for k in range(len(s[3])):
                    walk_expr(s[3][k][0], bpath + (i, 3, k, 0))
    return out


def replaced(prog, path, value):
    new = copy.deepcopy(prog)
    get(new, path[:-1])[path[-1]] = value
    return new


def expr_candidates(e):
    t = e[0]
    out = []
    if t == "b":
        out += [e[2], e[3]]
    elif t == "u":
        out.append(e[2])
    elif t == "c":
        out += e[2]
    elif t == "a" and e[1]:
        out.append(["a", e[1][:1]])
    if t == "n":
        v = e[1]
        out += [gen.N(x) for x in (0, 1, v // 2 if v > 0 else -((-v) // 2)) if x != v]
    elif t not in ("w", "v", "s", "f"):
        out += [gen.N(0), gen.N(1)]
    return out


def spliced(s):
    """What may stand in place of a compound statement: its blocks' statements (a loop's
    variable declared with its first value)."""
    t = s[0]
    if t == "if":
        out = [s[2]] + [b for _, b in s[3]]
        out += [b for b in (s[4], s[5]) if b is not None]
        return out
    if t == "for":
        return [[["decl", s[1], s[2]]] + s[4]]
    if t == "each":
        return [[["decl", s[1], ["i", s[2], gen.N(0)]]] + s[3]]
    if t == "while":
        return [s[4]]
    return []


class TreeReducer:
    def __init__(self, prog, test):
        self.prog, self.test = prog, test

    def ok(self, prog):
        if self.test(gen.render(prog)):
            self.prog = prog
            return True
        return False

    def each_block(self):
        """Yields the path of every statement list, found again after each change: a change
        inside the k-th list (outermost first) leaves the lists before it where they were."""
        k = 0
        while not self.test.expired():
            paths = blocks(self.prog)
            if k >= len(paths):
                return
            yield paths[k]
            k += 1

    def delete_pass(self):
        changed = False
        for bpath in self.each_block():
            size = max(1, len(get(self.prog, bpath)) // 2)
            while size >= 1 and not self.test.expired():
                i = 0
                while i < len(get(self.prog, bpath)):
                    if get(self.prog, bpath)[i][0] == "raw":
                        i += 1
                        continue
                    cand = copy.deepcopy(self.prog)
                    del get(cand, bpath)[i:i + size]
                    if self.ok(cand):
                        changed = True
                    else:
                        i += size
                size //= 2
        return changed

    def splice_pass(self):
        changed = False
        for bpath in self.each_block():
            i = 0
            while i < len(get(self.prog, bpath)) and not self.test.expired():
                for repl in spliced(get(self.prog, bpath)[i]):
                    cand = copy.deepcopy(self.prog)
                    get(cand, bpath)[i:i + 1] = copy.deepcopy(repl)
                    if self.ok(cand):
                        changed = True
                        break
                i += 1
        return changed

    def branch_pass(self):
        """Drop an if's other branches, a while loop's own test, half its count."""
        changed = False
        for bpath in self.each_block():
            for i in range(len(get(self.prog, bpath))):
                s = get(self.prog, bpath)[i]
                edits = []
                if s[0] == "if":
                    edits += [(4, None), (5, None)]
                    edits += [(3, k) for k in range(len(s[3]) - 1, -1, -1)]
                if s[0] == "while":
                    edits += [(3, None), (2, "half")]
                for slot, value in edits:
                    cur = get(self.prog, bpath)[i]
                    cand = copy.deepcopy(self.prog)
                    tgt = get(cand, bpath)[i]
                    if slot in (4, 5) or slot == 3 and cur[0] == "while":
                        if cur[slot] is None:
                            continue
                        tgt[slot] = None
                    elif slot == 3:
                        if value >= len(cur[3]):
                            continue
                        del tgt[3][value]
                    else:
                        if cur[2] <= 1:
                            continue
                        tgt[2] = max(1, cur[2] // 2)
                    changed |= self.ok(cand)
        return changed

    def param_pass(self):
        """Drop a function's parameter, and the argument in that place of every call of it."""
        changed = False
        names = [(s[1], len(s[2])) for s in self.prog if s[0] == "func"]
        for name, count in names:
            k = count - 1
            while k >= 0 and not self.test.expired():
                cand = copy.deepcopy(self.prog)
                if drop_param(cand, name, k):
                    changed |= self.ok(cand)
                k -= 1
        return changed

    def expr_pass(self):
        changed = False
        i = 0
        while not self.test.expired():
            paths = expr_paths(self.prog)
            if i >= len(paths):
                break
            p = paths[i]
            for cand_e in expr_candidates(get(self.prog, p)):
                if self.ok(replaced(self.prog, p, copy.deepcopy(cand_e))):
                    changed = True
                    break
            i += 1
        return changed

    def run(self):
        passes = [self.delete_pass, self.splice_pass, self.branch_pass, self.param_pass, self.expr_pass]
        while not self.test.expired():
            changed = False
            for p in passes:
                changed |= p()
            if not changed:
                break
        return self.prog


def drop_param(prog, name, k):
    found = [False]

    def walk(x):
        if isinstance(x, list):
            if len(x) >= 3 and x[0] == "func" and x[1] == name and isinstance(x[2], list):
                if k < len(x[2]):
                    del x[2][k]
                    found[0] = True
            elif len(x) == 3 and x[0] == "c" and x[1] == name and isinstance(x[2], list):
                if k < len(x[2]):
                    del x[2][k]
            for y in x:
                walk(y)
    walk(prog)
    return found[0]


# ---------------------------------------------------------------------------------------------
# Text


def parse_lines(text):
    """Items: a line (str) or a compound [head, [children], (middle line, [children])..., close]."""
    root, stack = [], []
    cur = root
    for line in text.splitlines():
        code = line.split("//")[0].strip()
        if code.startswith("}") and stack:
            comp = stack[-1]
            if code.endswith("{"):
                comp.append(line)
                comp.append([])
                cur = comp[-1]
                continue
            comp.append(line)
            stack.pop()
            cur = stack[-1][-1] if stack else root
            continue
        if code.endswith("{"):
            comp = [line, []]
            cur.append(comp)
            stack.append(comp)
            cur = comp[1]
            continue
        cur.append(line)
    return root


def unparse(items):
    out = []

    def walk(xs):
        for x in xs:
            if isinstance(x, str):
                out.append(x)
            else:
                for part in x:
                    if isinstance(part, str):
                        out.append(part)
                    else:
                        walk(part)
    walk(items)
    return "\n".join(out) + "\n"


def text_lists(items, path=()):
    out = [path]
    for i, x in enumerate(items):
        if not isinstance(x, str):
            for j, part in enumerate(x):
                if isinstance(part, list):
                    out += text_lists(part, path + (i, j))
    return out


def reduce_text(text, test):
    items = parse_lines(text)
    changed = True
    while changed and not test.expired():
        changed = False
        k = 0
        # The lists are found again after each change: one inside the k-th list (in pre-order)
        # leaves the lists before it where they were.
        while not test.expired():
            paths = text_lists(items)
            if k >= len(paths):
                break
            lpath = paths[k]
            k += 1
            size = max(1, len(get(items, lpath)) // 2)
            while size >= 1 and not test.expired():
                i = 0
                while i < len(get(items, lpath)):
                    cand = copy.deepcopy(items)
                    del get(cand, lpath)[i:i + size]
                    if test(unparse(cand)):
                        items, changed = cand, True
                    else:
                        i += size
                size //= 2
            # A compound replaced by one of its blocks.
            i = 0
            while i < len(get(items, lpath)) and not test.expired():
                x = get(items, lpath)[i]
                if not isinstance(x, str):
                    for part in [p for p in x if isinstance(p, list)]:
                        cand = copy.deepcopy(items)
                        get(cand, lpath)[i:i + 1] = copy.deepcopy(part)
                        if test(unparse(cand)):
                            items, changed = cand, True
                            break
                i += 1
    return unparse(items)


def reduce_program(tools, text, outcome, timeout, seconds, prog=None):
    """The smallest program found within seconds, and the oracle (its count of tests)."""
    test = Oracle(tools, outcome, timeout, time.monotonic() + seconds)
    if prog is not None:
        return gen.render(TreeReducer(copy.deepcopy(prog), test).run()), test
    return reduce_text(text, test), test


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("program")
    ap.add_argument("-b", "--build", default=os.path.join(os.path.dirname(__file__), "..", "..", "build"))
    ap.add_argument("-t", "--seconds", type=float, default=300, help="time for the whole reduction")
    ap.add_argument("--timeout", type=float, default=10, help="limit of one run")
    ap.add_argument("-o", "--out", help="where the reduced program goes (default: beside it, .reduced.nur)")
    a = ap.parse_args()
    tools = compare.Tools.from_build(a.build)
    text = open(a.program, encoding="utf-8").read()
    first = compare.compare(tools, text, a.timeout)
    if first.kind != "mismatch":
        print("no mismatch on %s (%s)" % (a.program, first.kind))
        return 1
    prog = None
    head = text.split("\n", 1)[0]
    if head.startswith("// differential seed="):
        # A generated program: reduce its tree, if the text is still what the seed makes.
        fields = dict(f.split("=") for f in head[3:].split()[1:])
        tree, _ = gen.generate(int(fields["seed"]), fields["mode"])
        if gen.render(tree) == text:
            prog = tree
    reduced, test = reduce_program(tools, text, first, a.timeout, a.seconds, prog)
    out = a.out or os.path.splitext(a.program)[0] + ".reduced.nur"
    with open(out, "w", encoding="utf-8") as f:
        f.write(reduced)
    print("%s: %d lines from %d, %d tests" % (out, reduced.count("\n"), text.count("\n"), test.tests))
    print(compare.describe(compare.compare(tools, reduced, a.timeout)), end="")
    return 0


if __name__ == "__main__":
    sys.exit(main())
