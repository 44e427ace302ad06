#!/usr/bin/env bash
# Runs the embedding example of docs/vm.md as a reader would: the section's ```c block saved as
# host.c, its ```sh block run with bash from a directory that stands for the repository's root
# (build/ and examples/ link to the real ones), and what it prints compared with the ```text
# block after it, which the output must end with.
# Usage: check_embed_doc.sh BUILD_DIR SOURCE_DIR [SANITIZE]
set -u -o pipefail
build=$(realpath "$1") src=$(realpath "$2") sanitize=${3:-OFF}
# A sanitized libzorvik.so needs its runtime loaded first, which a plain host does not do;
# embed_host covers the sanitized library with a host built for it.
[ "$sanitize" = ON ] && { echo "skipped: sanitized build"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The blocks of the "## Embedding" section, up to the next section.
awk -v dir="$work" '
  /^## / { in_section = ($0 == "## Embedding") }
  !in_section { next }
  /^```(c|sh|text)$/ && !block { block = substr($0, 4); file = dir "/block." block; next }
  /^```/ && block { block = ""; close(file); next }
  block { print > file }
' "$src/docs/vm.md"
for b in c sh text; do
  [ -s "$work/block.$b" ] || { echo "docs/vm.md: the Embedding section has no \`\`\`$b block"; exit 1; }
done

root=$work/root
mkdir -p "$root"
ln -s "$build" "$root/build"
ln -s "$src/examples" "$root/examples"
cp "$work/block.c" "$root/host.c"
if ! (cd "$root" && bash -e "$work/block.sh") >"$work/out" 2>"$work/err"; then
  echo "docs/vm.md: the embedding commands failed:"
  cat "$work/err" "$work/out"
  exit 1
fi
want_lines=$(wc -l <"$work/block.text")
if ! diff -u --label "the guide's output" --label "what the commands printed last" "$work/block.text" \
  <(tail -n "$want_lines" "$work/out"); then
  echo "docs/vm.md: the embedding example prints something else (all of it:)"
  cat "$work/out"
  exit 1
fi
echo "the embedding example runs as docs/vm.md prints it"
