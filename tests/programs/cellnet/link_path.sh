# A chain of 26 linked records: neighbours and breadth-first hop counts with depth limits.
source "$CASE_DIR/toau.bash"
ref() { echo $((10000 + 14 * $1)); }
path() { num "$(ref "$1")"; num "$(ref "$2")"; num "$3"; op CELL_PATH; op PRINT; }
{
  for i in $(seq 0 25); do num 0; num 0; op CELL_NEW; op POP; done
  for i in $(seq 0 24); do num "$(ref $i)"; num "$(ref $((i + 1)))"; op CELL_LINK; op POP; done
  num "$(ref 0)"; op CELL_NEIGHBORS; op PRINT
  num "$(ref 25)"; op CELL_NEIGHBORS; op PRINT
  path 0 1 5
  path 0 0 5
  path 0 3 5
  path 3 0 5
  path 0 25 0
  path 0 25 30
  path 0 20 0
  path 0 21 0
  # A shortcut through the second link: 0 -> 2 -> 3.
  num "$(ref 0)"; num 25; num "$(ref 2)"; op CELL_SET; op CELL_NEIGHBORS; op PRINT
  path 0 3 5
  op HALT
} >prog.toau
ZORVIK_QUIET=1 "$ZORVIKC" run prog.toau
