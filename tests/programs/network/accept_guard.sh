# 299 failed accepts in a row pass; the 300th ends the process with status 70 and one line;
# ZORVIK_NO_ACCEPT_GUARD, even empty, lets every accept fail on.
"$NUROKC" "$CASE_DIR/accept_guard_prog.nur" >prog.toau 2>/dev/null || exit 97
run() {
  env "$@" "$ZORVIKC" run prog.toau "$N" 2>err.txt
  echo "status $?"
  cat err.txt
}
export ZORVIK_QUIET=1
N=299 run
N=300 run
N=400 run ZORVIK_NO_ACCEPT_GUARD=
