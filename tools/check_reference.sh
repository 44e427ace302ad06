#!/usr/bin/env bash
# Compares the generated reference pages in docs/ with what the tables give now; with --update
# rewrites them. Usage: check_reference.sh BUILD/zorvik_reference [--update]
set -u -o pipefail
gen=$1 update=${2:-}
root=$(cd "$(dirname "$0")/.." && pwd)
fail=0
for page in words mnemonics; do
  file=$root/docs/$page.md
  args=("$page")
  # The words page opens with the hand-written everyday words.
  [ "$page" = words ] && args+=("$root/tools/words_intro.md")
  if [ "$update" = --update ]; then
    "$gen" "${args[@]}" >"$file" || exit 1
    echo "wrote docs/$page.md"
    continue
  fi
  if ! "$gen" "${args[@]}" | diff -u --label "docs/$page.md (committed)" --label "docs/$page.md (from the tables)" "$file" -; then
    echo "docs/$page.md is stale: run tools/check_reference.sh $gen --update"
    fail=1
  fi
done
exit $fail
