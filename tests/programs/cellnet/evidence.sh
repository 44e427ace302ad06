# Evidence moves a record from undecided to seen to accepted; the counter stops at 127.
source "$CASE_DIR/toau.bash"
c=10000
report() { num $c; op CELL_STATE; op PRINT; num $c; op CELL_DECIDE; op PRINT; }
{
  num 0; num 0; op CELL_NEW; op POP
  report
  for i in 1 2 3; do num $c; num 0; op CELL_EVID; report; done
  for i in $(seq 130); do num $c; num 0; op CELL_EVID; done
  num $c; op CELL_TRUST; op PRINT
  report
  # A record marked rejected, without evidence, decides -1.
  num 0; num 0; op CELL_NEW; num 103; num -1; op CELL_SET; op CELL_DECIDE; op PRINT
  op HALT
} >prog.toau
ZORVIK_QUIET=1 "$ZORVIKC" run prog.toau
