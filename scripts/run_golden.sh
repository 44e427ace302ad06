#!/usr/bin/env bash
# Runs every golden case of one directory through the real binaries.
#
# A case is NAME.toau, NAME.cells, NAME.asm, NAME.nur or NAME.sh with beside it:
#   NAME.out     exact standard output (required)
#   NAME.err     exact standard error (compared only when present)
#   NAME.status  exit status (default 0)
#   NAME.stdin   standard input (default empty)
#   NAME.args    extra arguments, one per line, after the program file
#   NAME.env     KEY=VALUE lines added to the environment
# .toau runs `zorvikc run`, .asm runs `zorvikc exec`, .nur is compiled by nurokc_high and the
# result run, .sh is a script run with $ZORVIKC, $NUROKC, $CASE_DIR and $CASE_BUILT set and the
# case's scratch directory as its working directory. A .cells file is a list of cells that the
# build turns into bytecode (tests/tools/cells.cpp) in $CASE_BUILT, the directory of the build
# that mirrors $CASE_DIR: its NAME.toau there runs as a .toau case does, and scripts find the
# programs they run there too.
# With a fourth argument, the reference build of zorvikc (the fast tiers off), every case runs
# a second time through it, in a scratch directory of its own, and must give the same standard
# output, standard error and status as the first run.
# With GOLDEN_UPDATE=1 a failing case's expected stdout (and stderr, where kept) is rewritten
# from the actual run: review the diff before committing it.
set -u
dir=$1
export ZORVIKC=$(realpath "$2") NUROKC=$(realpath "$3")
export CASE_DIR=$(realpath "$dir")
export CASE_BUILT=${CASE_BUILT:-}
fast_zorvikc=$ZORVIKC reference_zorvikc=
[ $# -ge 4 ] && reference_zorvikc=$(realpath "$4")
fail=0 count=0
work=$(mktemp -d)
mkdir -p "$work/reference"
trap 'rm -rf "$work"' EXIT

# run_case SRC WORK: runs the case with $ZORVIKC in WORK/NAME, leaving WORK/NAME.stdout,
# .stderr and .rc.
run_case() {
  local src=$1 work=$2 base=${1%.*}
  local args=() envs=()
  [ -f "$base.args" ] && mapfile -t args <"$base.args"
  [ -f "$base.env" ] && mapfile -t envs < <(grep -v '^[[:space:]]*$' "$base.env")
  local stdin=/dev/null
  [ -f "$base.stdin" ] && stdin=$base.stdin
  local scratch=$work/$(basename "$base")
  mkdir -p "$scratch"
  (
    cd "$scratch" || exit 99
    case "$src" in
      *.toau) env "${envs[@]}" "$ZORVIKC" run "$src" "${args[@]}" ;;
      *.cells) env "${envs[@]}" "$ZORVIKC" run "$CASE_BUILT/$(basename "$base").toau" "${args[@]}" ;;
      *.asm) env "${envs[@]}" "$ZORVIKC" exec "$src" "${args[@]}" ;;
      *.nur)
        "$NUROKC" "$src" >prog.toau 2>compile.err || { cat compile.err >&2; exit 97; }
        env "${envs[@]}" "$ZORVIKC" run prog.toau "${args[@]}" ;;
      *.sh) env "${envs[@]}" bash "$src" "${args[@]}" ;;
    esac
  ) <"$stdin" >"$scratch.stdout" 2>"$scratch.stderr"
  echo $? >"$scratch.rc"
}

for src in "$CASE_DIR"/*.toau "$CASE_DIR"/*.cells "$CASE_DIR"/*.asm "$CASE_DIR"/*.nur "$CASE_DIR"/*.sh; do
  [ -e "$src" ] || continue
  base=${src%.*}
  [ -f "$base.out" ] || continue
  count=$((count + 1))
  name=$(basename "$base")
  if [ "${src##*.}" = cells ] && [ ! -f "$CASE_BUILT/$name.toau" ]; then
    echo "FAIL $name: no $name.toau built from $name.cells in '$CASE_BUILT' (build the tests first)"
    fail=$((fail + 1))
    continue
  fi
  ZORVIKC=$fast_zorvikc run_case "$src" "$work"
  scratch=$work/$name
  want_rc=0
  [ -f "$base.status" ] && want_rc=$(tr -d '[:space:]' <"$base.status")
  ok=1
  if ! diff -u --label "$name.out (expected)" --label "$name.out (actual)" "$base.out" "$scratch.stdout"; then ok=0; fi
  if [ -f "$base.err" ] && ! diff -u --label "$name.err (expected)" --label "$name.err (actual)" "$base.err" "$scratch.stderr"; then ok=0; fi
  got_rc=$(cat "$scratch.rc")
  if [ "$got_rc" != "$want_rc" ]; then
    echo "$name: exit status $got_rc, expected $want_rc"
    [ -f "$base.err" ] || sed 's/^/  stderr: /' "$scratch.stderr" | head -20
    ok=0
  fi
  if [ -n "$reference_zorvikc" ]; then
    ZORVIKC=$reference_zorvikc run_case "$src" "$work/reference"
    ref=$work/reference/$name
    for part in stdout stderr; do
      if ! diff -u --label "$name $part (fast tiers)" --label "$name $part (reference loop)" "$scratch.$part" "$ref.$part"; then
        echo "$name: the reference build differs in $part"
        ok=0
      fi
    done
    if [ "$(cat "$ref.rc")" != "$got_rc" ]; then
      echo "$name: exit status $(cat "$ref.rc") in the reference build, $got_rc with the fast tiers"
      ok=0
    fi
  fi
  if [ $ok -eq 0 ] && [ "${GOLDEN_UPDATE:-0}" = 1 ]; then
    cp "$scratch.stdout" "$base.out"
    [ -f "$base.err" ] && cp "$scratch.stderr" "$base.err"
    echo "updated $name"
  fi
  [ $ok -eq 1 ] || { echo "FAIL $name"; fail=$((fail + 1)); }
done
echo "$(basename "$CASE_DIR"): $((count - fail))/$count golden cases passed"
[ $count -gt 0 ] || { echo "no cases in $CASE_DIR"; exit 1; }
[ $fail -eq 0 ]
