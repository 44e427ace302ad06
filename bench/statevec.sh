#!/usr/bin/env bash
# Builds and runs the state-vector gate benchmark against the kernels of a build directory.
# usage: bench/statevec.sh [build-dir] [qubits ...]   (defaults: build, 24 28)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
shift || true
case "$build" in /*) ;; *) build=$root/$build ;; esac
for lib in libzorvik_kernels.a libzorvik_core.a; do
  [ -f "$build/$lib" ] || { echo "statevec.sh: $build/$lib missing; build first" >&2; exit 1; }
done
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"${CXX:-c++}" -std=c++20 -O2 -ffp-contract=off -I"$root" "$root/bench/statevec_gates.cpp" \
  "$build/libzorvik_kernels.a" "$build/libzorvik_core.a" -lpthread -lm -o "$out/statevec_gates"
"$out/statevec_gates" "$@"
