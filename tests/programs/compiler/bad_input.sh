# Any byte sequence as a source ends with a message and a status, or a program: never a crash
# or a hang. For each source of the corpus: its status, the size of its output, and its last
# message; a failed run must leave standard output empty.
check() {
  local name=$1 file=$2
  timeout 20 "$NUROKC" "$file" >prog.toau 2>prog.err
  local code=$?
  local bytes=$(wc -c <prog.toau)
  printf '%s: status %d, %d bytes out\n! %s\n' "$name" "$code" "$bytes" "$(tail -1 prog.err | cut -c1-120)"
  if [ "$code" -ne 0 ] && [ "$bytes" -ne 0 ]; then echo "  output left behind by a failed run"; fi
}
for f in "$CASE_DIR"/corpus/*; do check "$(basename "$f")" "$f"; done
# A file longer than the source buffer is cut at 8388607 bytes without a message; the cut can
# fall inside a string literal, which then ends with the text.
{ printf '변수 s = "'; head -c 9000000 /dev/zero | tr '\0' 'x'; printf '"\n'; } >huge.nur
check 'huge string literal' huge.nur
{ printf '// 변수\n'; head -c 9000000 /dev/zero | tr '\0' ' '; printf '1\n'; } >huge.nur
check 'huge file of blanks' huge.nur
