"""Compiles a program once and runs it through zorvikc and zorvikc_reference: the two must give
the same standard output, standard error and exit status.

The runs keep the load line and the final stack (`ZORVIK_QUIET` is cleared): the load line is
the same in both by construction, and the final stack shows a value a fast tier left behind or
lost where no print reaches it."""
import os
import subprocess
import tempfile
import time

PARTS = ("stdout", "stderr", "status")
TIMEOUT = "timeout"


class Tools:
    def __init__(self, compiler, fast, reference):
        self.compiler, self.fast, self.reference = compiler, fast, reference
        self.env = {k: v for k, v in os.environ.items() if k != "ZORVIK_QUIET"}

    @classmethod
    def from_build(cls, build, compiler=None, fast=None, reference=None):
        def pick(given, name):
            path = os.path.abspath(given or os.path.join(build, name))
            if not os.access(path, os.X_OK):
                raise SystemExit("no executable %s (build it first: make build)" % path)
            return path
        return cls(pick(compiler, "nurokc_high"), pick(fast, "zorvikc"), pick(reference, "zorvikc_reference"))


class Run:
    """One binary's result: stdout and stderr as bytes, status an int or TIMEOUT."""

    def __init__(self, stdout, stderr, status, seconds):
        self.stdout, self.stderr, self.status, self.seconds = stdout, stderr, status, seconds

    def part(self, name):
        return getattr(self, name)


class Outcome:
    """kind: same, mismatch, timeout (both sides), nocompile."""

    def __init__(self, kind, fast=None, ref=None, compile_err=b"", differs=()):
        self.kind, self.fast, self.ref, self.compile_err, self.differs = kind, fast, ref, compile_err, differs

    def signature(self):
        """The parts that differ, with the side that timed out: what a reduction keeps."""
        sig = list(self.differs)
        for side, r in (("fast", self.fast), ("reference", self.ref)):
            if r is not None and r.status == TIMEOUT:
                sig.append("timeout-" + side)
        return tuple(sig)


def _run(binary, toau, cwd, env, timeout):
    t0 = time.monotonic()
    try:
        p = subprocess.run([binary, "run", toau], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
        return Run(p.stdout, p.stderr, p.returncode, time.monotonic() - t0)
    except subprocess.TimeoutExpired as e:
        return Run(e.stdout or b"", e.stderr or b"", TIMEOUT, time.monotonic() - t0)


def compare(tools, source, timeout, workdir=None, timeout_counts=True):
    """Compiles source (text) and runs it through both binaries in a private directory. With
    timeout_counts false a fast run that times out ends it there (a reduction that keeps no
    timeout has no use for the other side)."""
    with tempfile.TemporaryDirectory(prefix="zorvik-diff-", dir=workdir) as d:
        nur = os.path.join(d, "prog.nur")
        toau = os.path.join(d, "prog.toau")
        with open(nur, "w", encoding="utf-8") as f:
            f.write(source)
        with open(toau, "wb") as out:
            try:
                c = subprocess.run([tools.compiler, nur], cwd=d, env=tools.env, stdin=subprocess.DEVNULL,
                                   stdout=out, stderr=subprocess.PIPE, timeout=timeout)
            except subprocess.TimeoutExpired:
                return Outcome("nocompile", compile_err=b"the compiler timed out")
        if c.returncode != 0:
            return Outcome("nocompile", compile_err=c.stderr)
        fast = _run(tools.fast, toau, d, tools.env, timeout)
        if fast.status == TIMEOUT and not timeout_counts:
            return Outcome("timeout", fast, None)
        ref = _run(tools.reference, toau, d, tools.env, timeout)
    if fast.status == TIMEOUT and ref.status == TIMEOUT:
        return Outcome("timeout", fast, ref)
    differs = tuple(p for p in PARTS if fast.part(p) != ref.part(p))
    return Outcome("mismatch" if differs else "same", fast, ref, differs=differs)


def describe(outcome, limit=40):
    """A short text of what differs: each part's first differing lines, fast against reference."""
    import difflib
    out = []
    for p in outcome.differs:
        a, b = outcome.fast.part(p), outcome.ref.part(p)
        if p == "status":
            out.append("status: fast %s, reference %s" % (a, b))
            continue
        out.append("%s (--- fast, +++ reference):" % p)
        lines = list(difflib.unified_diff(a.decode("utf-8", "replace").splitlines(),
                                          b.decode("utf-8", "replace").splitlines(),
                                          "fast", "reference", n=1, lineterm=""))
        out.extend(x if len(x) <= 160 else x[:160] + "... (%d more characters)" % (len(x) - 160)
                   for x in lines[:limit])
        if len(lines) > limit:
            out.append("... %d more diff lines" % (len(lines) - limit))
    for side, r in (("fast", outcome.fast), ("reference", outcome.ref)):
        if r is not None and r.status == TIMEOUT:
            out.append("%s timed out" % side)
    return "\n".join(out) + "\n"
