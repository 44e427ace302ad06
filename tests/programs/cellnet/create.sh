# A fresh record: its reference, state, trust, decision, neighbours and fields.
source "$CASE_DIR/toau.bash"
show() { op DUP; [ -n "$1" ] && num "$1"; op "${2:-CELL_GET}"; op PRINT; }
{
  num 5; num 6; op CELL_NEW; op DUP; op PRINT
  show "" CELL_STATE
  show "" CELL_TRUST
  show "" CELL_DECIDE
  show "" CELL_NEIGHBORS
  show 24
  show 103
  num 0; num 777; op CELL_SET
  show 16
  show 0
  show 99
  num 17; num -5; op CELL_SET
  show 1
  num 0; num 0; op CELL_NEW; op PRINT
  op HALT
} >prog.toau
"$ZORVIKC" run prog.toau
