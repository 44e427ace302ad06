#!/usr/bin/env bash
# Builds and runs the forward MDCT benchmark against the kernels of a build directory.
# usage: bench/mdct.sh [build-dir]   (default: build)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case "$build" in /*) ;; *) build=$root/$build ;; esac
[ -f "$build/libzorvik_kernels.a" ] || { echo "mdct.sh: $build/libzorvik_kernels.a missing; build first" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"${CXX:-c++}" -std=c++20 -O2 -ffp-contract=off -I"$root" "$root/bench/mdct_forward.cpp" \
  "$build/libzorvik_kernels.a" -lpthread -lm -o "$out/mdct_forward"
"$out/mdct_forward"
