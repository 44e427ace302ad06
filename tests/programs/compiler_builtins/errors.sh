# Failures of the special words and the escapes: a missing "," or ")" stops the compiler at once
# with status 1; a first argument of the wrong kind is a counted error that fails the run after
# parsing; an unknown __sys__ word is only a warning. Nothing reaches standard output on failure.
# The comment holding a high-level word makes every case compile in high-level mode.
compile() {
  printf '%s\n' "$1" | sed 's/^/| /'
  printf '%s\n// 변수\n' "$1" >prog.nur
  "$NUROKC" prog.nur >prog.toau 2>prog.err
  local code=$?
  grep -av '^\[nurokc\] [0-9]* \(토큰\|큐브\)\|고수준 모드' prog.err | sed 's/^/! /'
  printf '= status %d, %d bytes out\n' "$code" "$(wc -c <prog.toau)"
}
compile '유닛(1)'
compile '글자("a")'
compile '부분("a", 1 2)'
compile '튜플생성(1, 2'
compile '무작위(1, 2'
compile '코드값("a" 1)'
compile '__내장__(81, 1, 2'
compile '__sys__("대기", 1'
compile '출력(1)
__내장__(x)
출력(2)'
compile '__sys__(7)'
compile '__sys__("없는말", 1)
출력(2)'
