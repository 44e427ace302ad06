# Callbacks that run their own opcode again (ZIPWITH, COMPREHENSION) and EVAL or MACRO
# dispatching themselves nest only so deep: the innermost is refused with one report, the nest
# unwinds, and the run ends normally on a 1 MiB stack.
ulimit -s 1024
run() {  # name, then the program as cells
  printf '%s\n' "$2" | python3 "$CASE_DIR/../../tools/cells.py" >"$1.toau"
  ZORVIK_QUIET=1 "$ZORVIKC" run "$1.toau" 2>err
  echo "$1: status $?"
  cat err
}
# a b n fn dst: fn 0 is the program itself.
run zipwith '1002 0 @8 0 @143 @1'
# base n pred f: f 1 is the program from its second cell on.
run comprehension '0 3 0 1 @682 @1'
chain() {  # pushes 16000 copies of the opcode, then dispatches the top one
  printf '0 1 @7\nloop: 1 @8 16000 @165 &done @245 %s 1 @8 1 @81 1 @7 &loop @243\ndone: @%s 1000 @324 @1\n' "$1" "$1"
}
run eval "$(chain 634)"
run macro "$(chain 727)"
