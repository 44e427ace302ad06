#!/usr/bin/env python3
"""The differential test of the fast tiers: random programs (gen.py) compiled once and run
through zorvikc and zorvikc_reference, which must give the same standard output, standard
error (error boxes with their executed-instruction counts, the load line and the final stack)
and exit status. Program k of a run has seed SEED + k. A mismatch is saved under OUT as
seed-S-MODE/ (the program, both sides' results, their difference) and reduced (reduce.py)
to reduced.nur beside it. A timeout on both sides is counted and reported, not a mismatch;
a timeout on one side is one. A program that does not compile is a fault of the generator and
fails the run too.
"""
import argparse
import concurrent.futures
import os
import sys
import threading
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
import compare  # noqa: E402
import gen  # noqa: E402
import reduce as reducer  # noqa: E402


def save(outdir, seed, mode, asked, text, outcome):
    d = os.path.join(outdir, "seed-%d-%s" % (seed, mode))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "prog.nur"), "w", encoding="utf-8") as f:
        f.write(text)
    if outcome.kind == "nocompile":
        with open(os.path.join(d, "compile.err"), "wb") as f:
            f.write(outcome.compile_err)
        return d
    for side, r in (("fast", outcome.fast), ("reference", outcome.ref)):
        for part, ext in (("stdout", "out"), ("stderr", "err")):
            with open(os.path.join(d, "%s.%s" % (side, ext)), "wb") as f:
                f.write(r.part(part))
        with open(os.path.join(d, side + ".status"), "w") as f:
            f.write("%s\n" % r.status)
    with open(os.path.join(d, "diff.txt"), "w", encoding="utf-8") as f:
        f.write("seed %d, mode %s: %s differ\n" % (seed, mode, ", ".join(outcome.signature())))
        f.write("again: tests/differential/run.sh -s %d -n 1 -m %s\n\n" % (seed, asked))
        f.write(compare.describe(outcome))
    return d


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("-n", type=int, default=100, help="programs (default 100)")
    ap.add_argument("-j", type=int, default=4, help="programs run at once (default 4)")
    ap.add_argument("-s", type=int, default=1, help="first seed (default 1)")
    ap.add_argument("-m", default="mix", choices=["mix"] + gen.MODES, help="mode (default mix: the seed picks)")
    ap.add_argument("-b", default=os.path.join(here, "..", "..", "build"), help="build directory (default build)")
    ap.add_argument("-o", help="where mismatches go (default BUILD_DIR/differential)")
    ap.add_argument("-t", type=float, default=10, help="seconds a run may take (default 10)")
    ap.add_argument("-r", type=float, default=120, help="seconds to reduce each mismatch (0: none; default 120)")
    ap.add_argument("-R", type=int, default=6, help="mismatches reduced at most, one per kind first (default 6)")
    ap.add_argument("--zorvikc", help="the fast binary (default BUILD_DIR/zorvikc)")
    ap.add_argument("--reference", help="the reference binary (default BUILD_DIR/zorvikc_reference)")
    ap.add_argument("--compiler", help="the compiler (default BUILD_DIR/nurokc_high)")
    ap.add_argument("-q", action="store_true", help="no progress lines")
    a = ap.parse_args()
    tools = compare.Tools.from_build(a.b, a.compiler, a.zorvikc, a.reference)
    outdir = os.path.abspath(a.o or os.path.join(a.b, "differential"))

    stats = {}  # mode: [programs, mismatches, timeouts, not compiled, fast seconds, reference seconds]
    found = []  # (seed, mode, text, tree, outcome, dir)
    slowest = [0.0, None]  # the reference's longest run and its seed
    lock = threading.Lock()
    done = [0]
    t0 = time.monotonic()

    def one(seed):
        tree, mode = gen.generate(seed, a.m)
        text = gen.render(tree)
        o = compare.compare(tools, text, a.t)
        with lock:
            st = stats.setdefault(mode, [0, 0, 0, 0, 0.0, 0.0])
            st[0] += 1
            if o.fast is not None and o.ref is not None:
                st[4] += o.fast.seconds
                st[5] += o.ref.seconds
                if o.ref.seconds > slowest[0]:
                    slowest[:] = [o.ref.seconds, seed]
            if o.kind in ("mismatch", "nocompile"):
                st[1 if o.kind == "mismatch" else 3] += 1
                d = save(outdir, seed, mode, a.m, text, o)
                found.append((seed, mode, text, tree, o, d))
                what = "does not compile" if o.kind == "nocompile" else ", ".join(o.signature()) + " differ"
                print("MISMATCH seed %d mode %s: %s (%s)" % (seed, mode, what, d), flush=True)
            elif o.kind == "timeout":
                st[2] += 1
                print("timeout in both: seed %d mode %s" % (seed, mode), flush=True)
            done[0] += 1
            if not a.q and done[0] % 1000 == 0:
                print("... %d programs, %d mismatches, %.0f s" % (done[0], len(found), time.monotonic() - t0),
                      file=sys.stderr, flush=True)

    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, a.j)) as pool:
        for f in [pool.submit(one, a.s + k) for k in range(a.n)]:
            f.result()

    print("%-8s %8s %10s %8s %10s %9s %9s" % ("mode", "programs", "mismatches", "timeouts", "nocompile",
                                            "fast s", "ref s"))
    for mode in sorted(stats):
        st = stats[mode]
        print("%-8s %8d %10d %8d %10d %9.1f %9.1f" % (mode, st[0], st[1], st[2], st[3], st[4], st[5]))
    mism = sorted((x for x in found if x[4].kind == "mismatch"), key=lambda x: x[0])
    nocomp = sorted((x for x in found if x[4].kind == "nocompile"), key=lambda x: x[0])
    print("%d programs from seed %d in %.0f s: %d mismatches, %d not compiled, %d timeouts in both" % (
        a.n, a.s, time.monotonic() - t0, len(mism), len(nocomp), sum(s[2] for s in stats.values())))
    def seeds(xs, most=60):
        text = " ".join("%d:%s" % (x[0], x[1]) for x in xs[:most])
        return text + (" ... and %d more (in %s)" % (len(xs) - most, outdir) if len(xs) > most else "")
    if slowest[1] is not None:
        print("slowest on the reference: seed %d, %.2f s" % (slowest[1], slowest[0]))
    if mism:
        print("mismatching seeds: " + seeds(mism))
    if nocomp:
        print("seeds that do not compile (a generator fault): " + seeds(nocomp))

    # Reduce one mismatch of each kind (mode and the parts that differ) first, then others.
    if mism and a.r > 0 and a.R > 0:
        kinds, first, rest = set(), [], []
        for x in mism:
            k = (x[1], x[4].signature())
            (rest if k in kinds else first).append(x)
            kinds.add(k)
        chosen = (first + rest)[:a.R]

        def red(x):
            seed, mode, text, tree, o, d = x
            small, test = reducer.reduce_program(tools, text, o, a.t, a.r, tree)
            path = os.path.join(d, "reduced.nur")
            with open(path, "w", encoding="utf-8") as f:
                f.write(small)
            after = compare.compare(tools, small, a.t)
            with open(os.path.join(d, "reduced.diff.txt"), "w", encoding="utf-8") as f:
                f.write(compare.describe(after) if after.kind == "mismatch" else after.kind + "\n")
            return seed, mode, path, small, test.tests, after
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, min(a.j, len(chosen)))) as pool:
            for seed, mode, path, small, tests, after in pool.map(red, chosen):
                print("\nreduced seed %d mode %s to %d lines in %d tests: %s" % (
                    seed, mode, small.count("\n"), tests, path))
                print(small, end="")
                if after.kind == "mismatch":
                    print(compare.describe(after, limit=12), end="")
    return 1 if mism or nocomp else 0


if __name__ == "__main__":
    sys.exit(main())
