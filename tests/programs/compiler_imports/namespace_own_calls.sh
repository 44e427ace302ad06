# A library imported under a namespace calls its own functions by their plain names: those
# calls gain the prefix with the definitions, so they still reach the library's functions.
export ZORVIK_STD=$CASE_DIR/stdlib
cat >prog.nur <<'NUR'
가져오기 "셈" 이름 셈
출력(셈_제곱합(3, 4))
NUR
"$NUROKC" prog.nur >prog.toau 2>/dev/null
echo "status $?"
ZORVIK_QUIET=1 "$ZORVIKC" run prog.toau
