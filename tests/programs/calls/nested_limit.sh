# Callbacks that run their own opcode again (ZIPWITH, COMPREHENSION) and EVAL or MACRO
# dispatching themselves nest only so deep: the innermost is refused with one report, the nest
# unwinds, and the run ends normally on a 1 MiB stack.
#   zipwith:        1002 0 LOAD 0 ZIPWITH HALT (a b n fn dst; fn 0 is the program itself)
#   comprehension:  0 3 0 1 COMPREHENSION HALT (base n pred f; f 1 is the program from cell 1)
#   eval, macro:    16000 copies of the opcode's number, then the opcode, then PRINT 1000
ulimit -s 1024
for name in zipwith comprehension eval macro; do
  ZORVIK_QUIET=1 "$ZORVIKC" run "$CASE_BUILT/nested/$name.toau" 2>err
  echo "$name: status $?"
  cat err
done
