#!/usr/bin/env python3
"""Random programs in the high-level language, for the differential test of the fast tiers.

A program is drawn from a seed and a mode and is the same for the same pair. It is built as a
tree (statements and expressions as lists whose first item names the node), which `render`
turns into text and the reducer edits. Every loop is counted and every recursion has a first
parameter that falls towards its base case, so a program ends in well under a second on the
reference build; loops and call counts are sized to enter the fast tiers (hundreds to thousands
of passes, thousands of calls). Intermediate values are printed or folded into a printed
checksum, and divisions by zero (whose error box carries the executed-instruction count) close
many sections.

Modes: rec (recursions of several parameters with computed arguments, calls as arguments,
mutual recursion, Takeuchi's function), loop (%, /, trit shifts, negation, truth operators,
array reads and stores, in loops or in a function's loop), map (integer and string keys),
struct (methods with field reads, stores and early returns), string (joins, searches, long
texts that fill the pool), float, edge (values near the wrap limit, across the small
integers' limits and in the string-handle band), divzero (divisions by zero inside loops and
after recursions); mix picks one per seed and often adds a section of another.

    gen.py SEED [MODE]      prints the program (MODE: one of MODES, or mix)
"""
import copy
import random
import sys

MODES = ["rec", "loop", "map", "struct", "string", "float", "edge", "divzero"]

WRAP = 141214768240  # (3^24 - 1) / 2: integers wrap past it
HANDLE_BASE = 2147000000  # integers whose low 32 bits lie from here read as string handles

# Boundaries the fast tiers test against: eight and sixteen trits, the call code's ±(2^30 - 1),
# 32 bits, the string-handle band and the wrap limit.
EDGE_VALUES = [3280, 3281, -3280, -3281, 21523360, 21523361, -21523361, (1 << 30) - 1, 1 << 30,
               -(1 << 30) + 1, -(1 << 30), (1 << 31) - 1, 1 << 31, -(1 << 31), 4294967295,
               4294967296, HANDLE_BASE - 1, WRAP, WRAP - 1, -WRAP, -WRAP + 1, WRAP // 3,
               -2147483647, 581130733, 581130734]

# ---------------------------------------------------------------------------------------------
# Rendering


def _is_atom(e):
    return e[0] in ("v", "w", "s", "f", "c", "i", "d", "m", "a") or (e[0] == "n" and e[1] >= 0)


def rexpr(e):
    t = e[0]
    if t == "n":
        return str(e[1])
    if t in ("f", "w", "v"):
        return e[1]
    if t == "s":
        return '"' + e[1].replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") + '"'
    if t == "b":
        return "(%s %s %s)" % (rexpr(e[2]), e[1], rexpr(e[3]))
    if t == "u":
        inner = rexpr(e[2])
        if e[1] == "-" and not _is_atom(e[2]):
            return "-(%s)" % inner if not inner.startswith("(") else "-" + inner
        if e[1] == "-" and inner.startswith("-"):
            return "-(%s)" % inner
        return e[1] + inner
    if t == "c":
        return "%s(%s)" % (e[1], ", ".join(rexpr(a) for a in e[2]))
    if t == "i":
        return "%s[%s]" % (rexpr(e[1]), rexpr(e[2]))
    if t == "a":
        return "[%s]" % ", ".join(rexpr(x) for x in e[1])
    if t == "d":
        return "%s.%s" % (rexpr(e[1]), e[2])
    if t == "m":
        return "%s.%s(%s)" % (rexpr(e[1]), e[2], ", ".join(rexpr(a) for a in e[3]))
    raise ValueError("expression " + repr(e))


def _block(lines, body, ind):
    for s in body:
        rstmt(lines, s, ind + 1)


def rstmt(lines, s, ind):
    p = "  " * ind
    t = s[0]
    if t == "decl":
        lines.append("%s변수 %s = %s" % (p, s[1], rexpr(s[2])))
    elif t == "set":
        lines.append("%s%s = %s" % (p, s[1], rexpr(s[2])))
    elif t == "iset":
        lines.append("%s%s[%s] = %s" % (p, rexpr(s[1]), rexpr(s[2]), rexpr(s[3])))
    elif t == "fset":
        lines.append("%s%s.%s = %s" % (p, rexpr(s[1]), s[2], rexpr(s[3])))
    elif t == "print":
        lines.append("%s출력(%s)" % (p, rexpr(s[1])))
    elif t == "expr":
        lines.append(p + rexpr(s[1]))
    elif t == "ret":
        lines.append("%s반환 %s" % (p, rexpr(s[1])))
    elif t == "brk":
        lines.append(p + "탈출")
    elif t == "cont":
        lines.append(p + "계속")
    elif t == "raw":
        lines.append(p + s[1])
    elif t == "if":
        lines.append("%s만약 (%s) {" % (p, rexpr(s[1])))
        _block(lines, s[2], ind)
        for cond, body in s[3]:
            lines.append("%s} 혹시 (%s) {" % (p, rexpr(cond)))
            _block(lines, body, ind)
        if s[5] is not None:
            lines.append(p + "} 모르면 {")
            _block(lines, s[5], ind)
        if s[4] is not None:
            lines.append(p + "} 아니면 {")
            _block(lines, s[4], ind)
        lines.append(p + "}")
    elif t == "for":
        lines.append("%s반복문 %s 부터 %s 까지 %s {" % (p, s[1], rexpr(s[2]), rexpr(s[3])))
        _block(lines, s[4], ind)
        lines.append(p + "}")
    elif t == "each":
        lines.append("%s반복 %s 안에서 %s {" % (p, s[1], rexpr(s[2])))
        _block(lines, s[3], ind)
        lines.append(p + "}")
    elif t == "while":
        # The counter is part of the node: no edit can leave the loop without its bound.
        ctr, limit, cond = s[1], s[2], s[3]
        lines.append("%s변수 %s = 0" % (p, ctr))
        test = "%s < %d" % (ctr, limit)
        if cond is not None:
            test = "%s && %s" % (test, rexpr(cond))
        lines.append("%s동안 (%s) {" % (p, test))
        lines.append("%s  %s = %s + 1" % (p, ctr, ctr))
        _block(lines, s[4], ind)
        lines.append(p + "}")
    elif t == "func":
        lines.append("%s함수 %s(%s) {" % (p, s[1], ", ".join(s[2])))
        _block(lines, s[3], ind)
        lines.append(p + "}")
    elif t == "method":
        lines.append("%s메서드 %s.%s(%s) {" % (p, s[1], s[2], ", ".join(s[3])))
        _block(lines, s[4], ind)
        lines.append(p + "}")
    elif t == "struct":
        parent = " 상속 %s" % s[2] if s[2] else ""
        lines.append("%s구조체 %s%s { %s }" % (p, s[1], parent, ", ".join(s[3])))
    else:
        raise ValueError("statement " + repr(s))


def render(prog):
    lines = []
    for s in prog:
        rstmt(lines, s, 0)
    return "\n".join(lines) + "\n"


# ---------------------------------------------------------------------------------------------
# Building blocks


def N(v):
    return ["n", v]


def V(name):
    return ["v", name]


def B(op, a, b):
    return ["b", op, a, b]


def C(name, *args):
    return ["c", name, list(args)]


def S(text):
    return ["s", text]


def IF(cond, then, els=None, elifs=None, unknown=None):
    return ["if", cond, then, elifs or [], els, unknown]


class Var:
    def __init__(self, name, kind, length=0, struct=None, ro=False, lo=None, hi=None):
        self.name, self.kind, self.length, self.struct, self.ro = name, kind, length, struct, ro
        self.lo, self.hi = lo, hi  # a known range (loop variables)


class Gen:
    def __init__(self, seed, mode):
        self.r = random.Random(seed)
        self.seed = seed
        self.mode = mode
        self.count = 0
        self.scopes = [[]]
        self.out = []  # the top-level statements so far: definitions go in where they are made
        self.structs = {}  # name: (parent, own fields)
        self.helpers = []  # (name, arity): cheap functions safe to call anywhere
        self.fvals = []  # (global, arity): variables holding a helper, called through the value
        self.fhelpers = []  # functions of two integers giving a float
        self.mult = 1  # how often the statement being made runs, roughly
        self.in_func = False
        self.loops = []  # enclosing counted loops' variables
        self.strings = 0  # string literals made (the handle band's width, roughly)
        self.divz = 0.35  # chance of a division by zero closing a section
        self.divz_made = 0
        self.check = None  # the checksum global
        self.quiet = False  # no prints (helpers, which recursions may call thousands of times)

    # names and scopes ------------------------------------------------------------------------
    def name(self, prefix):
        self.count += 1
        return "%s%d" % (prefix, self.count)

    def push(self):
        self.scopes.append([])

    def pop(self):
        self.scopes.pop()

    def add(self, var):
        self.scopes[-1].append(var)
        return var

    def vars(self, kind, writable=False):
        out = []
        for sc in self.scopes:
            for v in sc:
                if v.kind == kind and not (writable and v.ro):
                    out.append(v)
        return out

    def pick(self, kind, writable=False):
        vs = self.vars(kind, writable)
        return self.r.choice(vs) if vs else None

    def chance(self, p):
        return self.r.random() < p

    # literals --------------------------------------------------------------------------------
    def small(self):
        return self.r.choice([0, 1, 2, 3, 5, 7, 9, 10, 11, 13, 27, 81, 100, 1000, -1, -2, -3, -7])

    def lit(self):
        r = self.r.random()
        if self.mode == "edge" and r < 0.3:
            return N(self.r.choice(EDGE_VALUES) + self.r.choice([0, 0, 1, -1, 2, -2]))
        if r < 0.55:
            return N(self.small())
        if r < 0.85:
            return N(self.r.randint(-50, 300))
        return N(self.r.choice([1009, 3001, 9973, 65537, 100003, 1000003]) * self.r.choice([1, 1, -1]))

    def string_lit(self, text=None):
        self.strings += 1
        if text is None:
            text = self.r.choice(["a", "b", "ab", "ba", "abc", "가", "나다", "한글", "xy", "k", "zz",
                                  "가a", ",", "=", "abcd"])
        return S(text)

    def modulus(self):
        return self.r.choice([7, 97, 1009, 3001, 9973, 65537, 100003, 1000003])

    # integer expressions ---------------------------------------------------------------------
    def atom(self):
        r = self.r.random()
        vs = self.vars("int")
        if vs and r < 0.65:
            return V(self.r.choice(vs).name)
        if r < 0.72 and self.vars("arr"):
            return self.array_read()
        if r < 0.76 and self.vars("obj"):
            o = self.pick("obj")
            return ["d", V(o.name), self.r.choice(self.struct_fields(o.struct))]
        return self.lit()

    def struct_fields(self, sname):
        parent, own = self.structs[sname]
        return (self.struct_fields(parent) if parent else []) + list(own)

    def safe_divisor(self, depth):
        if self.chance(0.6):
            return N(self.r.choice([2, 3, 4, 5, 7, 9, 10, 27, 81, 100, -3, -7, 1000, 3001]))
        k = self.r.choice([3, 5, 7, 9])
        c = self.r.choice([k // 2 + 1, k // 2 + 2, k + 1, -(k // 2 + 1)])
        return B("+", B("%", self.iexpr(depth - 1), N(k)), N(c))

    def index_of(self, arr, depth):
        """An index inside the array: a loop variable that stays inside it, a constant, or
        the middle plus a balanced remainder that cannot reach either end."""
        n = arr.length
        for lv in reversed(self.loops):
            if lv.lo is not None and lv.lo >= 0 and lv.hi < n and self.chance(0.5):
                return V(lv.name)
        if n == 1 or self.chance(0.2):
            return N(self.r.randrange(n))
        c = (n - 1) // 2
        m = 2 * min(c, n - 1 - c) + 1
        if m <= 1:
            return N(c)
        return B("+", N(c), B("%", self.iexpr(depth - 1), N(m)))

    def array_read(self, depth=2):
        a = self.pick("arr")
        return ["i", V(a.name), self.index_of(a, depth)]

    def cond(self, depth=2):
        """A truth value: a comparison, a combination of them, or a tri-valued remainder."""
        r = self.r.random()
        if depth <= 0 or r < 0.45:
            op = self.r.choice(["<", ">", "<=", ">=", "==", "!="])
            rhs = self.lit() if self.chance(0.6) else self.iexpr(1)
            return B(op, self.iexpr(1), rhs)
        if r < 0.65:
            return B(self.r.choice(["&&", "||", "그리고", "또는"]), self.cond(depth - 1), self.cond(depth - 1))
        if r < 0.75:
            return ["u", "!", self.cond(depth - 1)]
        if r < 0.85:
            return B("%", self.iexpr(1), N(3))
        if r < 0.92:
            return ["w", self.r.choice(["참", "거짓", "모름"])]
        return B(self.r.choice(["&&", "||"]), self.cond(depth - 1), ["w", self.r.choice(["참", "거짓", "모름"])])

    def iexpr(self, depth=2, mul=True):
        if depth <= 0 or self.chance(0.25):
            return self.atom()
        r = self.r.random()
        if r < 0.30:
            return B(self.r.choice(["+", "-", "+", "-"]), self.iexpr(depth - 1, mul), self.iexpr(depth - 1, mul))
        if r < 0.42:
            # A product by a literal, or of two atoms once per expression.
            if mul and self.chance(0.4):
                return B("*", self.atom(), self.atom())
            return B("*", self.iexpr(depth - 1, False), N(self.r.choice([2, 3, 5, 7, 9, 27, 11, -3, 100])))
        if r < 0.54:
            return B(self.r.choice(["/", "%"]), self.iexpr(depth - 1, mul), self.safe_divisor(depth))
        if r < 0.62:
            # Trit shifts: products and quotients by powers of three, and the shift words.
            k = self.r.choice([1, 2, 3])
            e = self.iexpr(depth - 1, False)
            return self.r.choice([B("*", e, N(3 ** k)), B("/", e, N(3 ** k)),
                                  C(self.r.choice(["왼시프트", "트릿올림"]), e, N(k)),
                                  C(self.r.choice(["오른시프트", "트릿내림"]), e, N(k))])
        if r < 0.68:
            return ["u", "-", self.iexpr(depth - 1, mul)]
        if r < 0.76:
            return self.cond(depth - 1)
        if r < 0.82 and self.vars("arr"):
            if self.chance(0.3):
                return C("길이", V(self.pick("arr").name))
            return self.array_read(depth)
        if r < 0.86 and self.helpers:
            name, ar = self.r.choice(self.helpers)
            return C(self.callee(name, ar), *[self.iexpr(depth - 1, False) for _ in range(ar)])
        if r < 0.90 and self.vars("map"):
            m = self.pick("map")
            key = self.int_key(m) if self.chance(0.6) else self.str_key()
            return C(self.r.choice(["맵꺼내", "맵꺼내", "맵있나"]), V(m.name), key)
        if r < 0.94:
            w = self.r.choice(["절댓값", "최소", "최대", "부호"])
            if w in ("최소", "최대"):
                return C(w, self.iexpr(depth - 1, mul), self.iexpr(depth - 1, mul))
            return C(w, self.iexpr(depth - 1, mul))
        return B(self.r.choice(["+", "-"]), self.atom(), self.lit())

    def int_key(self, m=None):
        return B("%", self.iexpr(1, False), N(self.r.choice([5, 16, 50, 101])))

    def str_key(self):
        ks = self.vars("sarr")
        if ks and self.chance(0.6):
            a = self.r.choice(ks)
            return ["i", V(a.name), self.index_of(a, 1)]
        if self.chance(0.5):
            return B("+", self.string_lit("k"), B("%", self.iexpr(1, False), N(self.r.choice([3, 7, 10]))))
        return self.string_lit(self.r.choice(["이름", "k1", "k2", "x", "가나", "abc"]))

    # statements ------------------------------------------------------------------------------
    def bounded(self, e):
        return B("%", e, N(self.modulus()))

    def checksum(self, e):
        """h = (h * 31 + e) % 1000003: every value passed through is in the printed result."""
        h = self.check
        return ["set", h, B("%", B("+", B("*", V(h), N(self.r.choice([31, 7, 3]))), e), N(1000003))]

    def assign(self):
        v = self.pick("int", writable=True)
        if v is None:
            return self.checksum(self.iexpr())
        r = self.r.random()
        if r < 0.35:
            return ["set", v.name, self.bounded(B("+", B("*", V(v.name), N(self.r.choice([3, 5, 7, 31, 75]))),
                                                    self.iexpr(2)))]
        if r < 0.75:
            return ["set", v.name, self.bounded(self.iexpr(3))]
        if r < 0.85:
            return ["set", v.name, ["u", "-", V(v.name)]]
        return ["set", v.name, B(self.r.choice(["+", "-"]), V(v.name), self.iexpr(1, False))]

    def guard_print(self, e):
        """A print that runs a few times in a loop, or once outside loops."""
        if self.loops:
            lv = self.loops[-1]
            every = self.r.choice([7, 50, 97, 128, 250, 333])
            return IF(B("==", B("%", V(lv.name), N(every)), N(self.r.randint(0, 3))), [["print", e]])
        return ["print", e]

    def divzero(self):
        self.divz_made += 1
        r = self.r.random()
        e = self.iexpr(1, False)
        if r < 0.4:
            return ["print", B("/", e, N(0))]
        if r < 0.55 and not self.loops and not self.in_func:
            # MOD by zero leaves no result: the statement's own value is missing, which a
            # frame or a loop would not survive for long; at the top level it prints 0.
            return ["print", B("%", e, N(0))]
        if r < 0.75:
            v = self.pick("int")
            d = B("-", V(v.name), V(v.name)) if v else N(0)
            return ["print", B("/", e, d)]
        v = self.pick("int", writable=True)
        if v:
            return ["set", v.name, B("/", e, B("-", N(self.r.choice([1, 7, 3])), N(self.r.choice([1, 7, 3]))))]
        return ["print", B("/", e, N(0))]

    def loop_divzero(self):
        """A division by zero on one pass of the enclosing loop."""
        lv = self.loops[-1]
        lo, hi = lv.lo or 0, lv.hi if lv.hi is not None else 10
        return IF(B("==", V(lv.name), N(self.r.randint(lo, max(lo, hi)))), [self.divzero()])

    def body(self, n, depth):
        out = []
        for _ in range(n):
            out.extend(self.stmt(depth))
        return out

    def stmt(self, depth):
        r = self.r.random()
        if r < 0.30:
            return [self.assign()]
        if r < 0.40:
            return [self.checksum(self.iexpr(2))]
        if r < 0.48 and self.loops and not self.quiet:
            return [self.guard_print(self.iexpr(2))]
        if r < 0.60 and depth > 0:
            return [self.if_stmt(depth)]
        if r < 0.66 and self.vars("arr"):
            a = self.pick("arr")
            return [["iset", V(a.name), self.index_of(a, 2), self.bounded(self.iexpr(2))]]
        if r < 0.70 and self.vars("map"):
            return [self.map_stmt()]
        if r < 0.74:
            e = self.iexpr(2)
            v = self.add(Var(self.name("t"), "int"))
            return [["decl", v.name, e]]
        if r < 0.80 and depth > 0 and self.mult < 3000:
            return self.inner_loop(depth)
        if r < 0.83 and self.loops and self.chance(0.5):
            return [IF(self.cond(1), [["cont"]])]
        if r < 0.85 and self.loops:
            lv = self.loops[-1]
            if lv.hi is not None and lv.hi > 20:
                return [IF(B("==", V(lv.name), N(self.r.randint(lv.hi // 2, lv.hi))), [["brk"]])]
        if r < 0.88 and self.mode == "divzero" and self.loops and not self.quiet:
            return [self.loop_divzero()]
        if r < 0.90 and self.vars("rec"):
            return self.record_stmt()
        if r < 0.92 and self.helpers:
            name, ar = self.r.choice(self.helpers)
            if self.fvals and self.chance(0.2):
                # Another helper of the same arity into a function value: its calls change callee.
                fv, ar = self.r.choice(self.fvals)
                return [["set", fv, ["w", self.r.choice([h for h, a in self.helpers if a == ar])]]]
            return [["expr", C(self.callee(name, ar), *[self.iexpr(1, False) for _ in range(ar)])]]
        return [self.assign()]

    def if_stmt(self, depth):
        r = self.r.random()
        self.push()
        then = self.body(self.r.randint(1, 3), depth - 1)
        self.pop()
        if r < 0.25:
            # Three-valued: a remainder by three picks one of three blocks.
            self.push()
            unk = self.body(1, depth - 1)
            self.pop()
            self.push()
            els = self.body(1, depth - 1)
            self.pop()
            return IF(B("%", self.iexpr(2), N(3)), then, els, unknown=unk)
        if r < 0.45:
            self.push()
            els = self.body(self.r.randint(1, 2), depth - 1)
            self.pop()
            return IF(self.cond(), then, els)
        if r < 0.55:
            self.push()
            mid = self.body(1, depth - 1)
            self.pop()
            self.push()
            els = self.body(1, depth - 1)
            self.pop()
            return IF(self.cond(), then, els, elifs=[[self.cond(), mid]])
        return IF(self.cond(), then)

    def counted(self, lo, hi, body_fn, var_prefix="i"):
        """A 반복문 loop from lo to hi (literals), its variable known to stay in [lo, hi)."""
        v = Var(self.name(var_prefix), "int", ro=True, lo=lo, hi=hi - 1)
        self.push()
        self.add(v)
        self.loops.append(v)
        old = self.mult
        self.mult *= max(1, hi - lo)
        body = body_fn()
        self.mult = old
        self.loops.pop()
        self.pop()
        return ["for", v.name, N(lo), N(hi), body]

    def rounds(self, n, body_fn):
        """A section's main loop, sometimes run again from an outer loop: its fast code is
        entered once per round."""
        if not self.chance(0.35):
            return self.counted(0, n, body_fn)
        k = self.r.choice([2, 3, 10, 30])
        return self.counted(0, k, lambda: [self.counted(0, max(50, n // k * 2), body_fn)], "r")

    def inner_loop(self, depth):
        if self.chance(0.3):
            ctr = self.name("w")
            limit = self.r.randint(3, 30)
            self.push()
            old = self.mult
            self.mult *= limit
            cond = self.cond(1) if self.chance(0.4) else None
            body = self.body(self.r.randint(1, 3), depth - 1)
            self.mult = old
            self.pop()
            return [["while", ctr, limit, cond, body]]
        if self.chance(0.2) and self.vars("arr"):
            a = self.pick("arr")
            v = Var(self.name("e"), "int", ro=True)
            self.push()
            self.add(v)
            old = self.mult
            self.mult *= max(1, a.length)
            body = self.body(self.r.randint(1, 3), depth - 1)
            self.mult = old
            self.pop()
            return [["each", v.name, V(a.name), body]]
        n = self.r.randint(2, 24)
        return [self.counted(0, n, lambda: self.body(self.r.randint(1, 3), depth - 1), "j")]

    def map_stmt(self):
        m = self.pick("map")
        key = self.int_key(m) if self.chance(0.6) else self.str_key()
        r = self.r.random()
        if r < 0.5:
            # The counted update, looked up and stored.
            return ["expr", C("맵넣어", V(m.name), key,
                              B("+", C("맵꺼내", V(m.name), key), N(self.r.choice([1, 1, 2, -1, 7]))))]
        if r < 0.8:
            return ["expr", C("맵넣어", V(m.name), key, self.bounded(self.iexpr(2)))]
        return IF(B(">", C("맵있나", V(m.name), key), N(0)), [self.checksum(C("맵꺼내", V(m.name), key))],
                  [["expr", C("맵넣어", V(m.name), key, self.iexpr(1))]])

    # globals ---------------------------------------------------------------------------------
    def global_ints(self, n, prefix="g"):
        out = []
        for _ in range(n):
            v = self.add(Var(self.name(prefix), "int"))
            out.append(["decl", v.name, self.lit()])
        return out

    def global_array(self, length=None, kind="arr"):
        n = length or self.r.choice([1, 3, 5, 8, 12, 30])
        v = self.add(Var(self.name("a"), kind, length=n))
        if kind == "sarr":
            return v, [["decl", v.name, ["a", [self.string_lit() for _ in range(n)]]]]
        if n <= 12 and self.chance(0.6):
            return v, [["decl", v.name, ["a", [self.lit() for _ in range(n)]]]]
        # Built by appends in a loop: its length is the loop's count.
        self.scopes[-1].remove(v)
        out = [["decl", v.name, ["a", []]]]
        out.append(self.counted(0, n, lambda: [["expr", C("추가", V(v.name), self.bounded(self.iexpr(2)))]]))
        self.add(v)
        return v, out

    def record_stmt(self):
        """A record of two or three cells onto a list whose link is its second cell, or a read
        of the newest one's cells."""
        rv = self.pick("rec").name
        if self.chance(0.7):
            vals = [self.bounded(self.iexpr(1)), V(rv)] + ([self.iexpr(1, False)] if self.chance(0.5) else [])
            return [["set", rv, C("튜플생성", *vals)]]
        return [IF(B("!=", V(rv), N(0)), [self.checksum(C("메모리읽기", B("-", V(rv), N(self.r.choice([0, 1])))))])]

    def walk_records(self, rv):
        """The list's values read back, newest first."""
        w = self.name("w")
        return [["decl", w, V(rv)], self.counted(0, self.r.choice([20, 200]), lambda: [
            IF(B("!=", V(w), N(0)), [self.checksum(C("메모리읽기", V(w))), ["set", w, C("메모리읽기", B("-", V(w), N(1)))]])])]

    def print_all(self, kinds=("int",)):
        out = []
        for k in kinds:
            for v in self.vars(k):
                if v.kind == "int" and v.name != self.check:
                    out.append(["print", V(v.name)])
                elif v.kind == "arr":
                    out.append(["print", ["i", V(v.name), N(self.r.randrange(v.length))]])
                    out.append(["print", C("길이", V(v.name))])
        return out

    def closing(self):
        out = []
        if self.chance(self.divz):
            out.append(self.divzero())
        return out

    # helpers ---------------------------------------------------------------------------------
    def make_helper(self):
        """A cheap function (no loop over a count, or a short one) that loops may call."""
        name = self.name("h")
        ar = self.r.randint(0, 3)
        params = [self.name("q") for _ in range(ar)]
        saved = self.scopes, self.loops, self.in_func, self.mult
        self.scopes = [self.scopes[0], [Var(p, "int") for p in params]]
        self.loops, self.in_func, self.quiet = [], True, True
        body = []
        r = self.r.random()
        if r < 0.3 and params:
            body.append(IF(self.cond(1), [["ret", self.iexpr(2, False)]]))
        if r > 0.7:
            body.append(self.counted(0, self.r.randint(2, 6), lambda: self.body(1, 0)))
        if self.chance(0.3) and self.vars("int", writable=True):
            g = self.pick("int", writable=True)
            body.append(["set", g.name, self.bounded(B("+", V(g.name), self.iexpr(1, False)))])
        body.append(["ret", self.bounded(self.iexpr(2, False)) if self.chance(0.5) else self.iexpr(2, False)])
        self.scopes, self.loops, self.in_func, self.mult = saved
        self.quiet = False
        self.out.append(["func", name, params, body])
        self.helpers.append((name, ar))
        if self.chance(0.5):
            fv = self.name("fv")
            self.out.append(["decl", fv, ["w", name]])
            self.fvals.append((fv, ar))
        return name, ar

    def callee(self, name, ar):
        """The helper's name, or a variable holding a helper of its arity."""
        held = [fv for fv, a in self.fvals if a == ar]
        return self.r.choice(held) if held and self.chance(0.45) else name

    # sections --------------------------------------------------------------------------------
    def sec_loop(self):
        out = self.out
        out += self.global_ints(self.r.randint(2, 4))
        for _ in range(self.r.randint(0, 2)):
            out += self.global_array()[1]
        if self.chance(0.4):
            self.make_helper()
        recs = self.add(Var(self.name("r"), "rec")) if self.chance(0.3) else None
        if recs:
            out.append(["decl", recs.name, N(0)])
        n = self.r.choice([200, 500, 1000, 2000, 3000, 5000, 10000])
        in_func = self.chance(0.35)
        if in_func:
            # The loop in a function of its own: its variables are locals in frames.
            fname = self.name("run")
            params = [self.name("q") for _ in range(self.r.randint(1, 3))]
            saved = self.scopes
            self.scopes = [self.scopes[0], [Var(p, "int") for p in params]]
            self.in_func = True
            pre = [["decl", self.add(Var(self.name("l"), "int")).name, self.lit()] for _ in range(2)]
            loop = self.counted(0, n, lambda: self.body(self.r.randint(3, 8), 2))
            ret = ["ret", self.bounded(self.iexpr(2))]
            self.scopes = saved
            self.in_func = False
            self.out.append(["func", fname, params, pre + [loop, ret]])
            for _ in range(self.r.randint(1, 3)):
                out.append(["print", C(fname, *[self.lit() for _ in params])])
        else:
            out.append(self.rounds(n, lambda: self.body(self.r.randint(3, 8), 2)))
        if recs:
            out += self.walk_records(recs.name)
        out += self.print_all(("int", "arr"))
        out += self.closing()

    def sec_map(self):
        out = self.out
        out += self.global_ints(self.r.randint(1, 3))
        m = self.add(Var(self.name("m"), "map"))
        out.append(["decl", m.name, C("맵생성")])
        if self.chance(0.6):
            out += self.global_array(self.r.choice([3, 5, 8]), kind="sarr")[1]
        if self.chance(0.3):
            out += self.global_array()[1]
        n = self.r.choice([200, 500, 1000, 2000, 5000])

        def body():
            b = [self.map_stmt() for _ in range(self.r.randint(1, 3))]
            rest = self.body(self.r.randint(1, 4), 2)
            return rest + b if self.chance(0.5) else b + rest
        out.append(self.rounds(n, body))
        # The keys read back in a loop of their own, and their count.
        out.append(self.counted(-3, self.r.choice([20, 60, 110]), lambda: [
            self.checksum(C("맵꺼내", V(m.name), V(self.loops[-1].name))),
            self.checksum(C("맵있나", V(m.name), V(self.loops[-1].name)))]))
        out.append(["print", C("길이", C("맵키목록", V(m.name)))])
        for k in ["k0", "k1", "k3", "이름", "x"]:
            out.append(["print", C("맵꺼내", V(m.name), self.string_lit(k))])
        out += self.print_all()
        out += self.closing()

    # recursion -------------------------------------------------------------------------------
    def rec_other_arg(self, params, fname, calls):
        """An argument for a parameter other than the falling one."""
        p0 = params[0]
        others = params[1:]
        r = self.r.random()
        q = V(self.r.choice(others)) if others else V(p0)
        if r < 0.30:
            # A step, often large: sums that pass the small integers' limits part way down.
            k = self.r.choice([1, 2, 7, 10, 100, 500, 900, 1000, 1200, 1500, 2500, 4999,
                               self.r.randint(800, 3000)])
            return B("+", q, N(k))
        if r < 0.50:
            return B("+", V(p0), N(self.r.choice([0, 1, 3, 7, 13])))
        if r < 0.55:
            return B("-", q, N(self.r.choice([1, 2, 3, 1000])))
        if r < 0.60:
            return B("%", B("*", q, N(self.r.choice([2, 3, 7]))), N(self.r.choice([1009, 100003])))
        if r < 0.68 and self.helpers:
            name, ar = self.r.choice(self.helpers)
            return C(self.callee(name, ar), *[self.r.choice([V(p) for p in params] + [self.lit()]) for _ in range(ar)])
        if r < 0.76 and len(calls) < 4:
            # A recursive call as an argument: its own falling first argument keeps it bounded.
            d = self.r.choice([1, 2, 3])
            calls.append(d)
            return ["c", fname, [B("-", V(p0), N(d))] + [V(p) for p in others]]
        if r < 0.84:
            return ["u", "-", q]
        if r < 0.92:
            return B(self.r.choice(["+", "-", "*"]), V(p0), q)
        return q

    def pair_rec(self):
        """The common shape of two-call recursions: f(a - d1, E) + f(a - d2, b + K), E computed
        from a parameter, K a step of any size, the base case giving b."""
        name = self.name("f")
        params = [self.name("p") for _ in range(self.r.choice([2, 2, 2, 3]))]
        a, b = V(params[0]), V(params[1])
        d1, d2 = self.r.choice([(1, 2), (1, 2), (1, 1), (2, 1), (1, 3), (2, 2)])
        first = self.r.choice([B("+", a, N(self.r.choice([1, 3, 7, 13, 100]))), B("-", b, a), B("+", b, a),
                               B("*", a, N(self.r.choice([2, 3, 7]))), B("+", b, N(self.r.randint(1, 9)))])
        k = self.r.choice([self.r.randint(1, 100), self.r.randint(100, 900), self.r.randint(800, 1600),
                           self.r.randint(800, 1600), self.r.randint(1500, 5000)])
        second = B("+", b, N(k)) if self.chance(0.85) else B("-", b, N(k))
        rest = [V(p) if self.chance(0.6) else B("+", V(p), N(1)) for p in params[2:]]
        c1 = ["c", name, [B("-", a, N(d1)), first] + rest]
        c2 = ["c", name, [B("-", a, N(d2)), second] + copy.deepcopy(rest)]
        if self.chance(0.2):
            c1, c2 = c2, c1
        comb = B(self.r.choice(["+", "+", "+", "-"]), c1, c2)
        lo = self.r.choice([0, 0, 1, 2])
        base = b if self.chance(0.8) else B("+", b, a)
        if self.chance(0.5):
            body = [IF(B(">=", a, N(lo)), [["ret", comb]]), ["ret", base]]
        else:
            body = [IF(B("<", a, N(lo)), [["ret", base]]), ["ret", comb]]
        self.out.append(["func", name, params, body])
        return name, params, [d1, d2], lo

    def rec_func(self):
        """f(p0, p1, ...): p0 falls by 1 to 3 in each recursive call, the others are computed."""
        name = self.name("f")
        np = self.r.choice([2, 2, 2, 2, 3, 3, 4])
        params = [self.name("p") for _ in range(np)]
        p0 = params[0]
        calls = []  # the decrements of every recursive call made per pass
        ncalls = self.r.choice([1, 2, 2, 2, 2, 3])
        base_c = self.r.choice([0, 1, 2])
        rec_exprs = []
        for _ in range(ncalls):
            d = self.r.choice([1, 1, 2, 2, 3])
            calls.append(d)
            args = [B("-", V(p0), N(d))] + [self.rec_other_arg(params, name, calls) for _ in params[1:]]
            rec_exprs.append(["c", name, args])
        # Combine the calls: sums, a difference, a product by a small literal.
        comb = rec_exprs[0]
        for e in rec_exprs[1:]:
            op = self.r.choice(["+", "+", "+", "-"])
            if self.chance(0.2):
                e = B("*", e, N(self.r.choice([2, 3])))
            comb = B(op, comb, e)
        if self.chance(0.3):
            comb = B("%", comb, N(self.r.choice([1000003, 65537])))
        if self.chance(0.2):
            comb = B("+", comb, V(self.r.choice(params)))
        saved = self.scopes
        self.scopes = [self.scopes[0], [Var(p, "int") for p in params]]
        self.in_func = True
        base = V(params[1]) if self.chance(0.5) else self.bounded(self.iexpr(1, False))
        extra = None
        if np > 1 and self.chance(0.25):
            extra = B(self.r.choice(["==", ">"]), V(params[1]), N(self.r.choice([13, 5000, 100000])))
        body = []
        if self.chance(0.2) and self.check:
            body.append(["set", self.check, B("%", B("+", V(self.check), V(p0)), N(1000003))])
        if self.chance(0.5):
            # The recursive case in the test, the base case after it.
            test = B(self.r.choice([">=", ">"]), V(p0), N(base_c if self.chance(0.5) else base_c - 1))
            lo = test[3][1] + (1 if test[1] == ">" else 0)
            if extra is not None:
                test = B("&&", test, ["u", "!", extra])
            if self.chance(0.3):
                t = self.name("t")
                body.append(IF(test, [["decl", t, rec_exprs[0] if len(rec_exprs) == 1 else comb],
                                      ["ret", B("+", V(t), V(params[-1]) if self.chance(0.5) else N(0))]]))
            else:
                body.append(IF(test, [["ret", comb]]))
            body.append(["ret", base])
        else:
            test = B(self.r.choice(["<", "<="]), V(p0), N(base_c))
            lo = base_c + (1 if test[1] == "<=" else 0)
            if extra is not None:
                test = B("||", test, extra)
            body.append(IF(test, [["ret", base]]))
            if self.chance(0.3):
                t = self.name("t")
                body.append(["decl", t, self.iexpr(1, False)])
                self.scopes[-1].append(Var(t, "int"))
            body.append(["ret", comb])
        self.scopes = saved
        self.in_func = False
        self.out.append(["func", name, params, body])
        return name, params, calls, lo

    @staticmethod
    def tree_count(calls, lo, v):
        """Calls made by one call with first argument v, when a call recurses only for p0 >= lo."""
        memo = {}
        for x in range(lo - 4, v + 1):
            memo[x] = 1 if x < lo else 1 + sum(memo.get(x - d, 1) for d in calls)
        return memo.get(v, 1)

    def largest_start(self, calls, lo, budget):
        v = lo
        while v < 200 and self.tree_count(calls, lo, v + 1) <= budget:
            v += 1
        return v

    def linear_rec(self):
        """A deep recursion: one call a level, depth in the thousands."""
        name = self.name("s")
        params = [self.name("p") for _ in range(self.r.choice([2, 3]))]
        p0 = params[0]
        saved = self.scopes
        self.scopes = [self.scopes[0], [Var(p, "int") for p in params]]
        args = [B("-", V(p0), N(1))] + [self.bounded(B("+", B("*", V(p), N(self.r.choice([1, 3, 7]))), V(p0)))
                                        for p in params[1:]]
        call = ["c", name, args]
        if self.chance(0.5):
            ret = ["ret", call]  # a tail call
        else:
            ret = ["ret", self.bounded(B(self.r.choice(["+", "-"]), call, self.iexpr(1, False)))]
        body = [IF(B("<=", V(p0), N(0)), [["ret", V(params[1])]]), ret]
        self.scopes = saved
        self.out.append(["func", name, params, body])
        depth = self.r.choice([100, 500, 1000, 2000, 4000])
        return ["print", ["c", name, [N(depth)] + [self.lit() for _ in params[1:]]]]

    def mutual_rec(self):
        fa, fb = self.name("ma"), self.name("mb")
        np = self.r.choice([2, 3])
        pa = [self.name("p") for _ in range(np)]
        pb = [self.name("p") for _ in range(np)]
        da = self.r.choice([[1], [1], [1, 2], [2]])
        db = self.r.choice([[1], [2], [1, 3]])

        def make(own, params, other, ds):
            saved = self.scopes
            self.scopes = [self.scopes[0], [Var(p, "int") for p in params]]
            calls = []
            for d in ds:
                args = [B("-", V(params[0]), N(d))]
                for p in params[1:]:
                    args.append(self.r.choice([B("+", V(p), N(self.r.choice([1, 3, 1000]))),
                                               B("-", V(p), V(params[0])), V(params[0]),
                                               B("%", B("*", V(p), N(3)), N(10007))]))
                calls.append(["c", other, args])
            comb = calls[0]
            for c in calls[1:]:
                comb = B("+", comb, c)
            base = V(params[1]) if self.chance(0.6) else B("+", V(params[1]), N(1))
            body = [IF(B("<=", V(params[0]), N(0)), [["ret", base]]), ["ret", comb]]
            self.scopes = saved
            return ["func", own, params, body]
        self.out.append(make(fa, pa, fb, da))
        self.out.append(make(fb, pb, fa, db))
        # Count the calls of a mutual pair by levels.
        memo = {}

        def cnt(which, v):
            if v <= 0:
                return 1
            key = (which, v)
            if key not in memo:
                ds = da if which == 0 else db
                memo[key] = 1 + sum(cnt(1 - which, v - d) for d in ds)
            return memo[key]
        v = 1
        while v < 3000 and cnt(0, v + 1) <= 6000:
            v += 1
        start = self.r.randint(max(1, v // 2), v)
        return ["print", ["c", fa, [N(start)] + [self.lit() for _ in pa[1:]]]]

    def tak(self):
        name = self.name("tak")
        x, y, z = self.name("x"), self.name("y"), self.name("z")
        X, Y, Z = V(x), V(y), V(z)
        body = [IF(B("<", Y, X), [["ret", ["c", name, [["c", name, [B("-", X, N(1)), Y, Z]],
                                                     ["c", name, [B("-", Y, N(1)), Z, X]],
                                                     ["c", name, [B("-", Z, N(1)), X, Y]]]]]]),
                ["ret", Z]]
        self.out.append(["func", name, [x, y, z], body])
        # Pick arguments whose call count stays within budget.
        for _ in range(20):
            a = self.r.randint(6, 16)
            b = self.r.randint(a // 2, a - 1)
            c = self.r.randint(0, b)
            if self.tak_calls(a, b, c, 20000) <= 20000:
                return ["print", ["c", name, [N(a), N(b), N(c)]]]
        return ["print", ["c", name, [N(6), N(4), N(2)]]]

    @staticmethod
    def tak_calls(x, y, z, cap):
        count = [0]

        def t(x, y, z):
            count[0] += 1
            if count[0] > cap:
                raise OverflowError
            if y < x:
                return t(t(x - 1, y, z), t(y - 1, z, x), t(z - 1, x, y))
            return z
        try:
            t(x, y, z)
        except (OverflowError, RecursionError):
            return cap + 1
        return count[0]

    def sec_rec(self):
        out = self.out
        out += self.global_ints(self.r.randint(1, 2))
        if self.chance(0.3):
            self.make_helper()
        r = self.r.random()
        if r < 0.12:
            out.append(self.linear_rec())
        elif r < 0.24:
            out.append(self.mutual_rec())
        elif r < 0.32:
            out.append(self.tak())
        for _ in range(self.r.choice([1, 2, 2, 3])):
            name, params, calls, lo = self.pair_rec() if self.chance(0.35) else self.rec_func()
            top = self.largest_start(calls, lo, self.r.choice([300, 2000, 8000, 15000, 40000]))
            # Direct calls, printed.
            for _ in range(self.r.randint(1, 3)):
                start = self.r.randint(max(lo - 1, top - 4), top)
                out.append(["print", ["c", name, [N(start)] + [self.lit() for _ in params[1:]]]])
            if self.chance(0.6):
                # Calls from a loop, the first argument from the loop variable.
                small = self.largest_start(calls, lo, 400)
                k = self.r.choice([50, 100, 300, 1000])
                span = max(1, small - max(0, lo - 1))
                acc = self.pick("int", writable=True)

                def body():
                    i = V(self.loops[-1].name)
                    first = B("+", B("%", i, N(span)), N(max(0, lo - 1) + span // 2)) if span > 1 else N(small)
                    args = [first] + [self.r.choice([i, self.lit(), V(acc.name)]) for _ in params[1:]]
                    return [["set", acc.name, self.bounded(B("+", V(acc.name), ["c", name, args]))],
                            self.guard_print(V(acc.name))]
                out.append(self.counted(0, k, body))
                out.append(["print", V(acc.name)])
        out += self.print_all()
        out += self.closing()

    # structs ---------------------------------------------------------------------------------
    def sec_struct(self):
        out = self.out
        out += self.global_ints(self.r.randint(1, 2))
        sname = self.name("S")
        fields = [self.name("fx") for _ in range(self.r.randint(2, 4))]
        self.out.append(["struct", sname, None, fields])
        self.structs[sname] = (None, fields)
        child = None
        if self.chance(0.3):
            child = self.name("T")
            own = [self.name("fz")]
            self.out.append(["struct", child, sname, own])
            self.structs[child] = (sname, own)
        methods = []  # (name, arity) defined so far; a method calls only earlier ones
        for _ in range(self.r.randint(1, 3)):
            methods.append(self.method(sname, fields, methods))
        if child and self.chance(0.7):
            # The child's own version of a method, found before the parent's.
            mname, ar = self.r.choice(methods)
            self.method(child, self.struct_fields(child), [], mname, ar)
        arr = self.add(Var(self.name("ps"), "oarr"))
        n_obj = self.r.choice([1, 3, 10, 50])
        out.append(["decl", arr.name, ["a", []]])

        def ctor():
            which = child if child and self.chance(0.4) else sname
            return C(which, *[self.iexpr(1, False) for _ in self.struct_fields(which)])

        def fill():
            s = child or sname
            args = [self.iexpr(1, False) for _ in self.struct_fields(s)]
            return [["expr", C("추가", V(arr.name), C(s, *args))]]
        out.append(self.counted(0, n_obj, fill, "k"))
        steps = max(10, self.r.choice([5000, 20000, 60000]) // n_obj)
        acc = self.pick("int", writable=True)

        def step():
            p = Var(self.name("p"), "obj", struct=sname, ro=True)
            self.push()
            self.add(p)
            b = []
            mname, ar = self.r.choice(methods)
            call = ["m", V(p.name), mname, [self.iexpr(1, False) for _ in range(ar)]]
            b.append(["set", acc.name, self.bounded(B("+", V(acc.name), call))] if self.chance(0.7)
                     else ["expr", call])
            if self.chance(0.5):
                f = self.r.choice(fields)
                b.append(["fset", V(p.name), f, self.bounded(B("+", ["d", V(p.name), f], self.iexpr(1, False)))])
            if self.chance(0.4):
                b.append(self.checksum(["d", V(p.name), self.r.choice(fields)]))
            self.pop()
            return [["each", p.name, V(arr.name), b]]
        out.append(self.counted(0, steps, step, "t"))
        # One object in a hot loop of its own.
        made = ctor()
        o = self.add(Var(self.name("o"), "obj", struct=sname))
        out.append(["decl", o.name, made])

        def hot():
            b = []
            for _ in range(self.r.randint(1, 3)):
                f = self.r.choice(fields)
                b.append(["fset", V(o.name), f, self.bounded(self.iexpr(2))])
            mname, ar = self.r.choice(methods)
            b.append(self.checksum(["m", V(o.name), mname, [self.iexpr(1, False) for _ in range(ar)]]))
            self.r.shuffle(b)
            return b + self.body(self.r.randint(0, 2), 1)
        out.append(self.counted(0, self.r.choice([300, 1000, 2000, 5000]), hot))
        for f in fields:
            out.append(["print", ["d", V(o.name), f]])
        first = self.name("p")
        out.append(["decl", first, ["i", V(arr.name), N(0)]])
        for f in fields:
            out.append(["print", ["d", V(first), f]])
        out.append(["print", ["d", V(first), "없는필드"]])
        out += self.print_all()
        out += self.closing()

    def method(self, sname, fields, earlier, mname=None, ar=None):
        mname = mname or self.name("mt")
        ar = self.r.randint(0, 2) if ar is None else ar
        params = [self.name("q") for _ in range(ar)]
        saved = self.scopes
        self.scopes = [self.scopes[0], [Var(p, "int") for p in params]]
        self.in_func = True
        me = ["w", "자기"]
        fd = lambda: ["d", me, self.r.choice(fields)]
        body = []
        for _ in range(self.r.randint(1, 4)):
            r = self.r.random()
            if r < 0.4:
                f = self.r.choice(fields)
                e = B(self.r.choice(["+", "-"]), ["d", me, f], fd() if self.chance(0.5) else self.iexpr(1, False))
                body.append(["fset", me, f, self.bounded(e)])
            elif r < 0.6:
                # An early return.
                body.append(IF(B(self.r.choice(["<", ">", "=="]), fd(), self.lit()), [["ret", fd()]]))
            elif r < 0.75:
                f = self.r.choice(fields)
                body.append(IF(B("||", B("<", fd(), N(0)), B(">", fd(), N(self.r.choice([100, 1000])))),
                               [["fset", me, f, ["u", "-", ["d", me, f]]]]))
            elif r < 0.85 and earlier:
                m2, a2 = self.r.choice(earlier)
                body.append(["fset", me, self.r.choice(fields),
                             self.bounded(["m", me, m2, [self.iexpr(1, False) for _ in range(a2)]])])
            else:
                t = self.name("t")
                body.append(["decl", t, B("+", fd(), fd())])
                self.scopes[-1].append(Var(t, "int"))
        ret = B("+", fd(), self.iexpr(1, False)) if self.chance(0.7) else fd()
        body.append(["ret", ret])
        self.scopes = saved
        self.in_func = False
        self.out.append(["method", sname, mname, params, body])
        return mname, ar

    # strings ---------------------------------------------------------------------------------
    def sec_string(self):
        out = self.out
        out += self.global_ints(self.r.randint(1, 2))
        parts = self.add(Var(self.name("a"), "sarr", length=self.r.choice([3, 4, 6])))
        out.append(["decl", parts.name, ["a", [self.string_lit() for _ in range(parts.length)]]])
        s = self.name("s")
        out.append(["decl", s, self.string_lit("")])
        limit = self.r.choice([30, 63, 64, 65, 100, 200, 1000])
        n = self.r.choice([300, 1000, 2000, 5000])
        if self.chance(0.2):
            # Long texts built by many joins: the pool fills and is collected.
            limit, n = self.r.choice([2000, 4000]), self.r.choice([20000, 40000])
        collect = self.chance(0.15)
        acc = self.pick("int", writable=True)
        pat = self.r.choice(["a", "ab", "ba", "가", "zz", "b,", "1"])

        def body():
            i = V(self.loops[-1].name)
            piece = ["i", V(parts.name), self.index_of(parts, 2)]
            r = self.r.random()
            if r < 0.3:
                add = B("+", piece, i)
            elif r < 0.5:
                add = B("+", B("+", piece, self.string_lit(",")), B("%", i, N(7)))
            else:
                add = piece
            b = [["set", s, B("+", V(s), add)],
                 IF(B(">", C("길이", V(s)), N(limit)),
                    [self.checksum(C(self.r.choice(["길이", "글자수"]), V(s))),
                     self.checksum(C(self.r.choice(["문자열찾기", "포함"]), V(s), self.string_lit(pat))),
                     ["set", s, self.string_lit("")]])]
            if self.chance(0.5):
                b.append(["set", acc.name, self.bounded(B("+", V(acc.name),
                                                          C("문자열찾기", V(s), ["i", V(parts.name), self.index_of(parts, 1)])))])
            if self.chance(0.3):
                b.append(self.guard_print(V(s)))
            if collect:
                b.append(IF(B("==", B("%", i, N(self.r.choice([97, 1000]))), N(5)), [["expr", C("문자열GC")]]))
            if self.chance(0.3):
                # A handle taken as a number: which strings a collection kept shows in it.
                b.append(self.checksum(B("%", B("-", V(s), N(HANDLE_BASE)), N(self.r.choice([3, 1000, 100003])))))
            if self.chance(0.3):
                b.append(IF(B("==", piece, ["i", V(parts.name), self.index_of(parts, 1)]),
                            [["set", acc.name, B("+", V(acc.name), N(1))]]))
            return b
        out.append(self.rounds(n, body))
        out.append(["print", V(s)])
        if self.chance(0.4):
            out += self.kind_switch(parts)
        # Every place a pattern occurs in a built text.
        txt = self.name("s")
        out.append(["decl", txt, self.string_lit("")])
        out.append(self.counted(0, self.r.choice([40, 100, 300]), lambda: [
            ["set", txt, B("+", V(txt), ["i", V(parts.name), self.index_of(parts, 1)])]]))
        cnt, pos = self.name("c"), self.name("p")
        out.append(["decl", cnt, N(0)])
        out.append(["decl", pos, C("문자열찾기뒤", V(txt), self.string_lit(pat), N(0))])
        ctr = self.name("w")
        out.append(["while", ctr, 3000, B(">=", V(pos), N(0)),
                    [["set", cnt, B("+", V(cnt), N(1))],
                     ["set", pos, C("문자열찾기뒤", V(txt), self.string_lit(pat), B("+", V(pos), N(1)))]]])
        out.append(["print", V(cnt)])
        out.append(["print", C("길이", V(txt))])
        out.append(["print", C("글자수", V(txt))])
        out.append(["print", C("부분", V(txt), N(self.r.randint(0, 5)), N(self.r.randint(5, 12)))])
        out.append(["print", C("글자", V(txt), N(self.r.randint(0, 9)))])
        out.append(["print", C("문자열비교", V(txt), V(s))])
        out.append(["print", B("==", V(txt), V(txt))])
        out += self.scan_chars(txt, pat)
        out += self.print_all()
        out += self.closing()

    def scan_chars(self, txt, pat):
        """The text read a character at a time, as a scanner reads it: code points of each
        character, characters compared, slices from each place, from before the start to
        past the end; each character is a string of its own, and a handle taken as a number
        shows how many there are."""
        out = []
        hits, codes = self.name("h"), self.name("k")
        out += [["decl", hits, N(0)], ["decl", codes, N(0)]]

        def body():
            j = V(self.loops[-1].name)
            ch = C("글자", V(txt), j)
            b = [["set", codes, B("%", B("+", B("*", V(codes), N(31)), C("코드값", ch)), N(1000003))]]
            if self.chance(0.5):
                b.append(IF(B("==", ch, self.string_lit(pat[0])), [["set", hits, B("+", V(hits), N(1))]]))
            if self.chance(0.4):
                end = B("+", j, N(self.r.randint(-1, 4)))
                b.append(["set", hits, B("+", V(hits), C("길이", C("부분", V(txt), j, end)))])
            if self.chance(0.2):
                b.append(self.checksum(B("%", B("-", ch, N(HANDLE_BASE)), N(1000))))
            return b
        out.append(self.counted(self.r.choice([-2, 0]), self.r.choice([40, 100, 300]) + 3, body, "j"))
        out += [["print", V(hits)], ["print", V(codes)]]
        return out

    def kind_switch(self, parts):
        """A variable that holds a string, then a number computed from its handle, then a
        string again, while long joins fill the pool: each collection renumbers the handles
        by the strings it finds alive."""
        out = []
        u, t = self.name("u"), self.name("s")
        out.append(["decl", u, N(1)])
        out.append(["decl", t, self.string_lit(self.r.choice(["말", "a", ""]))])
        step = self.r.choice([N(16777211), N(self.r.randint(1, 99)), self.string_lit("16777211"),
                              ["i", V(parts.name), self.index_of(parts, 1)]])
        to_num = self.r.choice([B("%", V(u), N(3)), B("%", V(u), N(1000)), B("-", V(u), N(HANDLE_BASE)),
                                B("/", V(u), N(7))])
        join = B("+", V(u), V(t)) if self.chance(0.6) else B("+", V(t), V(u))
        n = self.r.choice([1000, 2500, 3000, 4000])
        out.append(self.counted(1, n, lambda: [["set", u, to_num], ["set", t, B("+", V(t), step)], ["set", u, join]]))
        out.append(["print", B("-", V(u), N(HANDLE_BASE))])
        out.append(["print", C("길이", V(u))])
        out.append(["print", B("-", V(t), N(HANDLE_BASE))])
        return out

    # floats ----------------------------------------------------------------------------------
    def flit(self):
        return ["f", self.r.choice(["0.5", "1.5", "0.25", "2.0", "0.1", "3.75", "1.0", "0.0", "4.0", "0.001",
                                    "-0.5", "-1.25", "100.0", "1.1"])]

    def fexpr(self, depth=2):
        fv = self.vars("float")
        if depth <= 0 or self.chance(0.3):
            r = self.r.random()
            if fv and r < 0.6:
                return V(self.r.choice(fv).name)
            if r < 0.75 and self.vars("int"):
                # An integer mixed in: the sum or product is a float.
                return B("*", V(self.pick("int").name), self.flit())
            return self.flit()
        r = self.r.random()
        if r < 0.15 and (self.vars("farr") or self.fhelpers):
            # An element of a float array, or a helper computing a float from integers.
            if self.fhelpers and (not self.vars("farr") or self.chance(0.5)):
                name = self.r.choice(self.fhelpers)
                return C(name, self.iexpr(1, False), self.iexpr(1, False))
            a = self.pick("farr")
            return ["i", V(a.name), self.index_of(a, 2)]
        if r < 0.6:
            return B(self.r.choice(["+", "-", "*"]), self.fexpr(depth - 1), self.fexpr(depth - 1))
        if r < 0.75:
            return B("/", self.fexpr(depth - 1), ["f", self.r.choice(["2.0", "3.0", "0.5", "7.0", "1.5"])])
        if r < 0.85:
            # A power of three literal: compiled as a trit shift of the float's cube.
            return B(self.r.choice(["*", "/"]), self.fexpr(depth - 1), N(self.r.choice([3, 9, 2, 4])))
        return ["u", "-", self.fexpr(depth - 1)]

    def sec_float(self):
        out = self.out
        out += self.global_ints(self.r.randint(1, 2))
        fs = []
        for _ in range(self.r.randint(2, 4)):
            v = Var(self.name("x"), "float")
            out.append(["decl", v.name, self.flit()])
            self.add(v)
            fs.append(v)
        n = self.r.choice([200, 500, 1000, 2000, 5000])
        if self.chance(0.5):
            # Floats in an array, now and then an integer among them.
            a = self.add(Var(self.name("fa"), "farr", length=self.r.randint(1, 12)))
            out.append(["decl", a.name, ["a", [self.flit() if self.chance(0.9) else self.lit()
                                               for _ in range(a.length)]]])
        if self.chance(0.5):
            # A term of two integers, as a matrix's entry is computed where it is used.
            name, p, q = self.name("fh"), self.name("q"), self.name("q")
            k = self.r.choice([1, 2, 3])
            den = B("+", B("*", V(p), V(p)), B("+", B("*", V(q), V(q)), N(k)))
            ret = B("/", ["f", self.r.choice(["1.0", "2.5", "-0.5"])], den) if self.chance(0.7) else \
                B("+", B("*", V(p), ["f", "0.5"]), V(q))
            out.append(["func", name, [p, q], [["ret", ret]]])
            self.fhelpers.append(name)

        def body():
            b = []
            for _ in range(self.r.randint(2, 5)):
                v = self.r.choice(fs)
                r = self.r.random()
                if r < 0.5:
                    b.append(["set", v.name, self.fexpr(2)])
                elif r < 0.7:
                    # Keep it in range.
                    b.append(IF(B("||", B(">", V(v.name), ["f", "1000.0"]), B("<", V(v.name), ["f", "-1000.0"])),
                                [["set", v.name, B("*", V(v.name), ["f", "0.001"])]]))
                elif r < 0.85:
                    b.append(IF(B(self.r.choice(["<", ">", "<=", ">="]), self.fexpr(1), self.fexpr(1)),
                                [["set", v.name, self.fexpr(1)]], [self.assign()] if self.vars("int", True) else None))
                else:
                    b.append(self.checksum(C("반올림", self.fexpr(1))))
                b.append(IF(B("||", B(">", V(v.name), ["f", "1000000.0"]), B("<", V(v.name), ["f", "-1000000.0"])),
                            [["set", v.name, self.flit()]]))
            if self.chance(0.4):
                b.append(self.guard_print(C("문자열변환", V(self.r.choice(fs).name))))
            if self.chance(0.3):
                b.append(self.guard_print(B("+", self.string_lit("f="), V(self.r.choice(fs).name))))
            return b
        if self.chance(0.4):
            # A mandel-like nest: a while loop testing a float sum inside counted loops.
            out.append(self.counted(0, self.r.choice([5, 10, 20]), lambda: [self.counted(
                0, self.r.choice([10, 20]), lambda: self.float_nest(fs))]))
        out.append(self.rounds(n, body))
        for v in fs:
            out.append(["print", C("문자열변환", V(v.name))])
            out.append(["print", C("반올림", B("*", V(v.name), ["f", "1000.0"]))])
            out.append(["print", V(v.name)])
        out += self.print_all()
        if self.chance(0.2):
            out.append(["print", C("문자열변환", B("/", self.fexpr(1), ["f", "0.0"]))])
        out += self.closing()

    def float_nest(self, fs):
        i, j = self.loops[-1].name, self.loops[-2].name
        x, y, k = self.name("x"), self.name("y"), self.name("w")
        cx = B("+", ["f", "-2.0"], B("*", V(i), ["f", "0.15"]))
        cy = B("+", ["f", "-1.2"], B("*", V(j), ["f", "0.12"]))
        t = self.name("t")
        acc = self.pick("int", writable=True)
        return [["decl", x, ["f", "0.0"]], ["decl", y, ["f", "0.0"]],
                ["while", k, 50, B("<=", B("+", B("*", V(x), V(x)), B("*", V(y), V(y))), ["f", "4.0"]),
                 [["decl", t, B("+", B("-", B("*", V(x), V(x)), B("*", V(y), V(y))), cx)],
                  ["set", y, B("+", B("*", B("*", ["f", "2.0"], V(x)), V(y)), cy)],
                  ["set", x, V(t)]]],
                ["set", acc.name, self.bounded(B("+", V(acc.name), V(k)))]]

    # edges -----------------------------------------------------------------------------------
    def sec_edge(self):
        out = self.out
        # Values near the wrap limit, stepped across it by sums (which wrap silently).
        big = self.add(Var(self.name("g"), "int"))
        start = self.r.choice([WRAP - 500, -WRAP + 500, WRAP - 3, (1 << 30) - 300, (1 << 31) - 300,
                               21523360 - 300, 3280 - 300, HANDLE_BASE - 300, 4294967296 - 300])
        step = self.r.choice([1, 2, 3, 7, -1, -3])
        out.append(["decl", big.name, N(start)])
        out += self.global_ints(self.r.randint(1, 2))
        # A few strings live, so the handle band names some of them.
        sv = self.name("s")
        out.append(["decl", sv, B("+", self.string_lit("끝"), self.string_lit("말"))])
        hb = self.add(Var(self.name("hb"), "int"))
        out.append(["decl", hb.name, N(HANDLE_BASE + self.r.randint(0, max(1, self.strings)) +
                                       self.r.choice([0, 0, 4294967296, -4294967296]))])
        n = self.r.choice([300, 600, 1000, 3000])
        acc = self.pick("int", writable=True)

        def body():
            i = V(self.loops[-1].name)
            b = [["set", big.name, B("+", V(big.name), N(step))]]
            r = self.r.random()
            b.append(self.checksum(self.r.choice([
                B("%", V(big.name), N(self.modulus())), B("/", V(big.name), N(self.r.choice([3, 7, 1000003]))),
                B("-", V(big.name), N(start)), B("%", B("*", V(big.name), N(3)), N(100003)),
                C("오른시프트", V(big.name), N(self.r.choice([1, 5, 20]))),
                B(">", V(big.name), N(self.r.choice([0, start, WRAP - 1])))])))
            if r < 0.5:
                b.append(["set", acc.name, B("+", V(acc.name), ["u", "-", V(big.name)])])
            if self.chance(0.4):
                b.append(self.guard_print(V(big.name)))
            if self.chance(0.3):
                b.append(self.checksum(B("==", V(hb.name), B("+", N(HANDLE_BASE), B("%", i, N(3))))))
            if self.chance(0.2):
                b.append(self.checksum(B("-", V(hb.name), N(HANDLE_BASE))))
            b += self.body(self.r.randint(0, 2), 1)
            return b
        out.append(self.rounds(n, body))
        out.append(["print", V(big.name)])
        out.append(["print", V(hb.name)])
        out.append(["print", B("+", V(hb.name), N(1))])
        out.append(["print", B("-", V(hb.name), N(1))])
        out.append(["print", B("+", V(hb.name), self.string_lit("|"))])
        out.append(["print", B("==", V(hb.name), V(sv))])
        if self.chance(0.5):
            m = self.name("m")
            out.append(["decl", m, C("맵생성")])
            out.append(["expr", C("맵넣어", V(m), V(hb.name), N(5))])
            out.append(["expr", C("맵넣어", V(m), V(big.name), N(6))])
            out.append(["print", C("맵꺼내", V(m), V(hb.name))])
            out.append(["print", C("맵꺼내", V(m), V(big.name))])
            out.append(["print", C("맵있나", V(m), B("+", V(hb.name), N(1)))])
        # A product that overflows once, and sums past each end.
        out.append(["print", B("*", N(self.r.choice([WRAP // 2, 1 << 30, 21523361])), N(self.r.choice([3, 5, 1000])))])
        out.append(["print", B("+", N(WRAP), N(self.r.randint(1, 5)))])
        out.append(["print", B("-", N(-WRAP), N(self.r.randint(1, 5)))])
        out += self.print_all()
        out += self.closing()

    def sec_divzero(self):
        self.divz = 1.0
        self.sec_rec() if self.chance(0.5) else self.sec_loop()
        self.out.append(self.divzero())


SECTIONS = {"rec": Gen.sec_rec, "loop": Gen.sec_loop, "map": Gen.sec_map, "struct": Gen.sec_struct,
            "string": Gen.sec_string, "float": Gen.sec_float, "edge": Gen.sec_edge,
            "divzero": Gen.sec_divzero}


def generate(seed, mode="mix"):
    """(program tree, its first section's mode) for a seed. With mode mix the seed picks that
    mode and often adds a section of another; a chosen mode makes sections of that mode only.
    The first line of the program names the seed and the mode asked for, which make it again."""
    asked = mode
    pick = random.Random(seed * 7919 + 17)
    if mode == "mix":
        mode = MODES[pick.randrange(len(MODES))]
    g = Gen(seed, mode)
    main = g.out
    main.append(["raw", "// differential seed=%d mode=%s" % (seed, asked)])
    h = g.add(Var(g.name("h"), "int"))
    g.check = h.name
    main.append(["decl", h.name, N(0)])
    SECTIONS[mode](g)
    if g.chance(0.5):
        # A second section, the first one's variables still in scope.
        if asked == "mix":
            other = g.r.choice([m for m in MODES if m not in ("divzero", mode)])
        else:
            other = mode if mode != "divzero" else g.r.choice(["rec", "loop"])
        g.mode = other
        SECTIONS[other](g)
        g.mode = mode
    main.append(["print", V(h.name)])
    if g.chance(g.divz):
        main.append(g.divzero())
    return main, mode


if __name__ == "__main__":
    seed = int(sys.argv[1]) if len(sys.argv) > 1 else 1
    prog, mode = generate(seed, sys.argv[2] if len(sys.argv) > 2 else "mix")
    sys.stdout.write(render(prog))
