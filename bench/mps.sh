#!/usr/bin/env bash
# Builds and runs the MPS and Clifford+T term benchmark against the kernels of a build
# directory.
# usage: bench/mps.sh [build-dir]   (default: build)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case "$build" in /*) ;; *) build=$root/$build ;; esac
for lib in libzorvik_kernels.a libzorvik_core.a; do
  [ -f "$build/$lib" ] || { echo "mps.sh: $build/$lib missing; build first" >&2; exit 1; }
done
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"${CXX:-c++}" -std=c++20 -O2 -I"$root" "$root/bench/mps_ops.cpp" \
  "$build/libzorvik_kernels.a" "$build/libzorvik_core.a" -lpthread -lm -o "$out/mps_ops"
"$out/mps_ops"
