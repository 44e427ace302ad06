# A library found through ZORVIK_STD, imported under a namespace: its functions are called with
# the prefix, and a second import under another namespace is announced and blanked. A stem
# without ending finds the file with ".누록".
export ZORVIK_STD=$CASE_DIR/stdlib
cat >prog.nur <<'NUR'
가져오기 "수학" 이름 수
가져오기 "도구"
가져오기 "수학" 이름 또
출력(수_더하기(2, 3))
출력(수_세배(4))
출력(두배(21))
NUR
"$NUROKC" prog.nur >prog.toau 2>compile.err
echo "status $?"
cat compile.err
ZORVIK_QUIET=1 "$ZORVIKC" run prog.toau
