#!/bin/sh
# Builds the standard RPN program: the generated word table and the program's source make one
# source, which the compiler just built turns into bytecode.
# usage: build_std.sh WORDS_TOOL COMPILER SOURCE WORK_DIR OUTPUT
set -e
words=$1 compiler=$2 source=$3 work=$4 output=$5
mkdir -p "$work"
"$words" >"$work/words.nur"
cat "$work/words.nur" "$source" >"$work/nurokc_std.nur"
if ! "$compiler" "$work/nurokc_std.nur" >"$work/nurokc_std.toau" 2>"$work/compile.err"; then
  cat "$work/compile.err" >&2
  exit 1
fi
cp "$work/nurokc_std.toau" "$output"
