# Searching the bump region by a substring of the data strings and by an identity trit.
source "$CASE_DIR/toau.bash"
search() { op CELL_SEARCH; op PRINT; }
{
  num 0; num 0; op CELL_NEW; op POP
  num 0; num 0; op CELL_NEW; num 0; str cabd; op CELL_SET; op POP
  num 0; num 0; op CELL_NEW; num 1; str xyz; op CELL_SET; num 113; num 5; op CELL_SET; op POP
  str ab; num 16; search
  str yz; num 17; search
  str ab; num 17; search
  str q; num 16; search
  num -2; num 3; search
  num 5; num 13; search
  num -2; num 99; search
  op HALT
} >prog.toau
ZORVIK_QUIET=1 "$ZORVIKC" run prog.toau
