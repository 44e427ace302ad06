#!/usr/bin/env bash
# Runs every benchmark program that names a small size at that size, through zorvikc and
# through the reference build (the fast tiers off): standard output, standard error and exit
# status must be the same, so a fast path that changes a result fails here in a second. Each
# such program must have its Lua and Python twins beside it.
# A program names its size on one line: `변수 N = <full size> // small <small size>`.
# usage: run_small.sh <bench dir> <zorvikc> <nurokc_high> <zorvikc_reference>
set -u
bench=$(realpath "$1") zorvikc=$(realpath "$2") nurokc=$(realpath "$3") reference=$(realpath "$4")
export ZORVIK_QUIET=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
size_line='^변수 N = [0-9][0-9]* // small \([0-9][0-9]*\)$'
fail=0 count=0
for src in "$bench"/*.nur; do
  grep -q "$size_line" "$src" || continue
  name=$(basename "$src" .nur)
  count=$((count + 1))
  for twin in lua py; do
    [ -f "$bench/$name.$twin" ] || { echo "FAIL $name: no $name.$twin beside it"; fail=1; }
  done
  sed "s|$size_line|변수 N = \1|" "$src" >"$work/$name.nur"
  if ! "$nurokc" "$work/$name.nur" >"$work/$name.toau" 2>"$work/$name.cerr"; then
    echo "FAIL $name: does not compile"
    cat "$work/$name.cerr"
    fail=1
    continue
  fi
  for tier in fast reference; do
    bin=$zorvikc
    [ $tier = reference ] && bin=$reference
    (cd "$work" && "$bin" run "$name.toau" >"$name.$tier.out" 2>"$name.$tier.err" </dev/null)
    echo $? >"$work/$name.$tier.rc"
  done
  for part in out err rc; do
    if ! cmp -s "$work/$name.fast.$part" "$work/$name.reference.$part"; then
      echo "FAIL $name: the fast tiers and the reference differ in their $part (< fast, > reference)"
      [ $part = rc ] && echo "status fast $(cat "$work/$name.fast.rc"), reference $(cat "$work/$name.reference.rc")"
      diff "$work/$name.fast.$part" "$work/$name.reference.$part" | head -20
      fail=1
    fi
  done
  if [ ! -s "$work/$name.fast.out" ]; then
    echo "FAIL $name: printed nothing"
    fail=1
  fi
done
if [ $count -eq 0 ]; then
  echo "FAIL: no program in $bench names a small size"
  exit 1
fi
echo "$count benchmark programs, fast tiers and reference compared"
exit $fail
