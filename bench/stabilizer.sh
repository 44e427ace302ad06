#!/usr/bin/env bash
# Builds and runs the stabilizer tableau benchmark against the kernels of a build directory.
# usage: bench/stabilizer.sh [build-dir] [qubits ...]   (defaults: build, 1000 10000 16384)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
shift || true
case "$build" in /*) ;; *) build=$root/$build ;; esac
for lib in libzorvik_kernels.a libzorvik_core.a; do
  [ -f "$build/$lib" ] || { echo "stabilizer.sh: $build/$lib missing; build first" >&2; exit 1; }
done
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"${CXX:-c++}" -std=c++20 -O2 -I"$root" "$root/bench/stabilizer_ops.cpp" \
  "$build/libzorvik_kernels.a" "$build/libzorvik_core.a" -lpthread -lm -o "$out/stabilizer_ops"
"$out/stabilizer_ops" "$@"
