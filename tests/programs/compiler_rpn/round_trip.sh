# Every golden high-level program, written as RPN text and carried out by the standard RPN
# program, prints what its compiled form prints and ends with the same status. Programs with a
# float literal (their cubes are written as plain numbers), with an opcode the RPN text has
# no word for, saving or loading the cell network (its snapshot holds the bump region, where
# the standard program keeps its own frames), or measuring the machine's limits are skipped. Only disagreements are listed, so new golden programs need no edit
# here; the last line says how the run went.
STD=$(dirname "$ZORVIKC")/nurokc_std.toau
root=$(dirname "$CASE_DIR")
export ZORVIK_QUIET=1
same=0 different=0
while read -r src; do
  rel=${src#"$root"/}
  base=${src%.nur}
  [ -f "$base.out" ] || continue
  # The limits family measures the machine itself (call depth, memory regions, string
  # handles), which the standard program shares with the program it carries out.
  case $rel in limits/*) continue ;; esac
  # So does a program that reads string handles as numbers: the standard program's own strings
  # number them apart.
  grep -q 2147000000 "$src" && continue
  work=case_$(echo "$rel" | tr '/' '_')
  mkdir -p "$work/a" "$work/b"
  "$NUROKC" "$src" >"$work/prog.toau" 2>/dev/null || continue
  "$NUROKC" --rpn "$src" >"$work/prog.rpn" 2>/dev/null
  if grep -q 'ATTU' "$work/prog.toau"; then
    continue
  fi
  if grep -q '^; \[미지원 opcode' "$work/prog.rpn"; then
    continue
  fi
  if grep -qE '셀저장|셀불러' "$src"; then
    continue
  fi
  args=()
  envs=()
  [ -f "$base.args" ] && mapfile -t args <"$base.args"
  [ -f "$base.env" ] && mapfile -t envs < <(grep -v '^[[:space:]]*$' "$base.env")
  (cd "$work/a" && env "${envs[@]}" "$ZORVIKC" run ../prog.toau "${args[@]}" </dev/null >../want.txt 2>/dev/null
   echo "status $?" >>../want.txt) 2>/dev/null
  (cd "$work/b" && env "${envs[@]}" "$ZORVIKC" run "$STD" "${args[@]}" <../prog.rpn >../got.txt 2>../got.err
   echo "status $?" >>../got.txt) 2>/dev/null
  if cmp -s "$work/want.txt" "$work/got.txt"; then
    same=$((same + 1))
  else
    different=$((different + 1))
    echo "$rel: DIFFERENT"
    diff "$work/want.txt" "$work/got.txt" | head -10
    head -5 "$work/got.err"
  fi
done < <(find "$root" -name '*.nur' ! -path '*/corpus/*' | LC_ALL=C sort)
# A run that checked only a handful of programs has lost its cases, not passed.
if [ $different -eq 0 ] && [ $same -ge 20 ]; then
  echo "every program agrees"
else
  echo "$same agree, $different differ"
fi
