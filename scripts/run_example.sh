#!/usr/bin/env bash
# Compiles an example program with nurokc_high (or assembles it) and runs it in zorvikc.
set -euo pipefail
build=$1 src=$2
vm=$build/zorvikc cc=$build/nurokc_high
case "$src" in
  *.nur|*.누록)
    out=$(mktemp --suffix=.toau)
    trap 'rm -f "$out"' EXIT
    "$cc" "$src" >"$out"
    "$vm" run "$out" ;;
  *.asm) "$vm" exec "$src" ;;
  *) "$vm" run "$src" ;;
esac
