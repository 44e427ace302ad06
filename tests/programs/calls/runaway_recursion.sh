# A recursion that never ends fills the return stack; every later call is refused, and the
# report of it comes once instead of at every call. The run is cut after two seconds.
cat >prog.nur <<'NUR'
함수 f(n) {
  반환 f(n + 1) + 1
}
출력(f(0))
NUR
"$NUROKC" prog.nur >prog.toau 2>/dev/null
ZORVIK_QUIET=1 timeout 2 "$ZORVIKC" run prog.toau >/dev/null 2>err
echo "status $?"
cat err
