# A 28-qubit register (4 GiB) under an address-space limit 1 GiB above what zorvikc maps
# by itself: SV_INIT reports the refusal, there is no register, and the run goes on.
prog=$CASE_BUILT/refused_program.toau
# The group's own stderr is silenced too: the shell reports a child that a too-low limit
# aborted (as a sanitizer build does) on its own standard error.
runs_under() { { (ulimit -v "$1" && "$ZORVIKC" run "$prog") >/dev/null 2>&1; } 2>/dev/null; }
# Smallest limit (KiB, to 512 MiB) under which zorvikc starts at all; a sanitizer build
# reserves terabytes of shadow memory, hence the high first bound.
lo=0 hi=$((1 << 40))
runs_under "$hi" || { echo "zorvikc does not start under $hi KiB"; exit 1; }
while [ $((hi - lo)) -gt 524288 ]; do
  mid=$(((lo + hi) / 2))
  if runs_under "$mid"; then hi=$mid; else lo=$mid; fi
done
(ulimit -v $((hi + 1024 * 1024)) && "$ZORVIKC" run "$prog")
