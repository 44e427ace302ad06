#!/usr/bin/env bash
# Runs every fuzz target (or those named) for SECONDS seconds each, JOBS at a time, from the
# seed corpus plus what earlier runs found. Crashes, hangs and sanitizer reports land in
# OUT/<target>/artifacts; each target's log is OUT/<target>.log. With -k a target goes on
# after a finding (libFuzzer's fork mode) and collects every one in its artifacts.
# With -T (and -k) timeouts and slow inputs are kept but not counted as findings.
# With -s SEED every target draws from that seed, so a run repeats (CI uses one).
#   tests/fuzz/run.sh [-k] [-T] [-s SEED] [-t SECONDS] [-j JOBS] [-b BUILD_DIR] [-o OUT] [target...]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
secs=60 jobs=4 build=$root/build-fuzz out=$root/build-fuzz/fuzz-out keep=() count_slow=1 seed=()
while getopts "kTs:t:j:b:o:" o; do
  case $o in
    t) secs=$OPTARG ;; j) jobs=$OPTARG ;; b) build=$OPTARG ;; o) out=$OPTARG ;;
    k) keep=(-fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1) ;;
    T) count_slow=0 ;;
    s) seed=(-seed="$OPTARG") ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
mkdir -p "$out"
# Absolute: the random-program target works in a directory of its own.
out=$(cd "$out" && pwd)
[ -d "$build" ] && build=$(cd "$build" && pwd)
[ -x "$build/tests/fuzz/fuzz_toau_text" ] || bash "$root/tests/fuzz/build.sh" "$build"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for t in "$build"/tests/fuzz/fuzz_*; do [ -x "$t" ] && targets+=("$(basename "$t" | sed 's/^fuzz_//')"); done
fi
mkdir -p "$out"
python3 "$root/tests/fuzz/make_seeds.py" "$out/seeds" "$build/zorvikc"
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=0:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
run_one() {
  local t=$1 corpus=$out/$1/corpus art=$out/$1/artifacts rc=0
  mkdir -p "$corpus" "$art" "$out/seeds/$t"
  "$build/tests/fuzz/fuzz_$t" "$corpus" "$out/seeds/$t" -max_total_time="$secs" -timeout=20 \
    -rss_limit_mb=4096 -malloc_limit_mb=4096 -close_fd_mask=3 -print_final_stats=1 \
    -artifact_prefix="$art/" "${seed[@]}" "${keep[@]}" >"$out/$t.log" 2>&1 || rc=$?
  echo $rc >"$out/$t.status"
}
pids=() names=() status=0
for t in "${targets[@]}"; do
  run_one "$t" & pids+=($!) names+=("$t")
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 0.2; done
done
for i in "${!pids[@]}"; do
  # The status comes from the file: bash may already have reaped a job the loop above saw end.
  wait "${pids[$i]}" 2>/dev/null || true
  if [ "$(cat "$out/${names[$i]}.status" 2>/dev/null)" = 0 ]; then r=ok; else r=FAILED; fi
  # In fork mode libFuzzer exits with the last job's status even when that job's timeout or
  # crash was one it was told to ignore: the artifacts below decide, once the run got to its end.
  if [ ${#keep[@]} -gt 0 ] && grep -q '^INFO: exiting: ' "$out/${names[$i]}.log"; then r=ok; fi
  [ "$r" = ok ] || status=1
  line=$(grep -E '^#[0-9]+.*(DONE|cov:)' "$out/${names[$i]}.log" | tail -1 || true)
  if [ $count_slow -eq 1 ]; then
    found=$(find "$out/${names[$i]}/artifacts" -type f | wc -l)
  else
    found=$(find "$out/${names[$i]}/artifacts" -type f ! -name 'timeout-*' ! -name 'slow-unit-*' | wc -l)
  fi
  [ "$found" -eq 0 ] || r=FOUND:$found status=1
  printf '%-18s %-6s %s\n' "${names[$i]}" "$r" "$line"
done
exit $status
