#!/usr/bin/env bash
# Lists the C and C++ sources that clang-format 14 (the repo's .clang-format) would change and
# exits 1 when there is any. With --fix it formats them in place instead.
#   scripts/check_format.sh [--fix] [FILE|DIR ...]
# Without paths: every tracked *.cpp, *.h, *.c and *.inc. A directory stands for the tracked sources
# under it. CLANG_FORMAT names another binary, which must be version 14 too.
set -euo pipefail

fix=0
if [ "${1:-}" = "--fix" ]; then
  fix=1
  shift
fi
# Paths are the caller's; the listing runs from the repository's root.
paths=()
for p in "$@"; do paths+=("$(realpath -m -- "$p")"); done
set -- "${paths[@]}"
cd "$(dirname "$0")/.."

cf=${CLANG_FORMAT:-clang-format-14}
if ! command -v "$cf" >/dev/null; then
  echo "check_format: $cf not found (scripts/deps.sh installs clang-format-14)" >&2
  exit 2
fi
if ! "$cf" --version | grep -q 'version 14\.'; then
  echo "check_format: $cf is not clang-format 14: $("$cf" --version)" >&2
  exit 2
fi

files=()
while IFS= read -r -d '' f; do files+=("$f"); done < <(git ls-files -z -- "${@:-.}" | grep -zE '\.(cpp|h|c|inc)$' || true)
if [ $# -gt 0 ]; then
  # A path that names an untracked file is checked as well.
  for p in "$@"; do
    case "$p" in *.cpp | *.h | *.c | *.inc) ;; *) continue ;; esac
    if [ -f "$p" ] && ! git ls-files --error-unmatch -- "$p" >/dev/null 2>&1; then files+=("$p"); fi
  done
fi
[ ${#files[@]} -eq 0 ] && exit 0

if [ $fix -eq 1 ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P "$(nproc)" "$cf" -i --style=file
  exit 0
fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# One list per worker, joined afterwards: the workers never write one file together.
printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P "$(nproc)" sh -c '
  cf=$1
  shift
  list=$(mktemp "$0/list.XXXXXX")
  for f; do
    if ! "$cf" --style=file "$f" | cmp -s - "$f"; then echo "$f" >> "$list"; fi
  done
' "$out" "$cf"
differ=$(cat "$out"/list.* | sort)
if [ -n "$differ" ]; then
  echo "$differ"
  echo "check_format: $(echo "$differ" | wc -l) file(s) differ from $cf; scripts/check_format.sh --fix formats them" >&2
  exit 1
fi
