# A record as text, and numbers of a text back into cells from 5,000.
source "$CASE_DIR/toau.bash"
{
  num 0; num 0; op CELL_NEW; op DUP; op CELL_EXPORT; op PRINT
  num 0; num 0; op CELL_NEW; op POP
  num 10014; op CELL_LINK; num 0; str hi; op CELL_SET; num 100; num 1; op CELL_SET
  op CELL_EXPORT; op PRINT
  str '1 -2 x3'; op CELL_IMPORT; op PRINT
  for a in 5000 5001 5002; do num $a; op LOAD; op PRINT; done
  num 42; op CELL_IMPORT; op PRINT
  num -1; op CELL_EXPORT; op PRINT
  op HALT
} >prog.toau
ZORVIK_QUIET=1 "$ZORVIKC" run prog.toau
