#!/usr/bin/env bash
# Runs every program block of the guide (```nur, ```rpn) and compares what it prints with the
# ```text block that follows it, so the guide's examples cannot drift from the system. The
# programs read no input: standard input is empty.
# Usage: check_doc_snippets.sh ZORVIKC NUROKC DOC.md...
set -u
vm=$(realpath "$1") cc=$(realpath "$2")
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0 count=0
for doc in "$@"; do
  name=$(basename "$doc" .md)
  rm -f "$work/$name".*
  # Block k of the document goes to NAME.k.nur (or .rpn) and its expected output to NAME.k.text.
  awk -v base="$work/$name" '
    /^```(nur|rpn)$/ { k++; kind = substr($0, 4); file = base "." k "." kind; inblock = 1; next }
    /^```text$/ && k > 0 && !done[k] { file = base "." k ".text"; inblock = 1; done[k] = 1; printf "" > file; next }
    /^```/ && inblock { inblock = 0; close(file); next }
    inblock { print > file }
  ' "$doc"
  for src in "$work/$name".*.nur "$work/$name".*.rpn; do
    [ -e "$src" ] || continue
    count=$((count + 1))
    want=${src%.*}.text
    dir=$work/run.$count
    mkdir -p "$dir"
    cp "$src" "$dir/prog.nur"
    got=$(cd "$dir" && if "$cc" prog.nur >prog.toau 2>compile.err; then
      if [ -s prog.toau ] && [ "${src##*.}" = nur ]; then ZORVIK_QUIET=1 "$vm" run prog.toau 2>/dev/null </dev/null; else cat prog.toau; fi
    else cat compile.err; fi)
    if [ ! -f "$want" ]; then
      echo "$doc: block $(basename "$src") has no text block after it"
      fail=$((fail + 1))
    elif [ "$got" != "$(cat "$want")" ]; then
      echo "$doc: block $(basename "$src") prints something else:"
      diff <(cat "$want") <(printf '%s\n' "$got") | sed 's/^/  /'
      fail=$((fail + 1))
    fi
  done
done
echo "$((count - fail))/$count guide programs print what the guide says"
[ $count -gt 0 ] && [ $fail -eq 0 ]
