# One case per limit of the compiler: each just inside it compiles, each just past it stops
# with its message. The generated sources are not echoed; a line says what each one is.
limit() {
  printf '%s\n' "$1"
  "$NUROKC" prog.nur >prog.toau 2>prog.err
  local code=$?
  grep -v '^\[nurokc\] 고수준 모드' prog.err | cut -c1-160 | sed 's/^/! /'
  printf '= status %d, %d bytes out\n' "$code" "$(wc -c <prog.toau)"
}
repeat() { awk -v n="$1" -v s="$2" 'BEGIN { for (i = 0; i < n; i++) printf "%s", s }'; }

{ printf '변수 r = '; repeat 990 '('; printf 1; repeat 990 ')'; } >prog.nur
limit '990 nested parentheses'
{ printf '변수 r = '; repeat 5000 '('; printf 1; repeat 5000 ')'; } >prog.nur
limit '5000 nested parentheses'
{ printf '변수 r =\n'; repeat 5000 '['; } >prog.nur
limit '5000 nested array literals, unclosed'
{ printf '변수 r = '; repeat 100000 '!'; printf 1; } >prog.nur
limit '100000 prefix operators'
{ printf '변수 x = 1\n'; repeat 3000 '함수 f() {'; } >prog.nur
limit '3000 nested function definitions'
{ printf '변수 a = []\n변수 r = a'; repeat 3000 '[a'; repeat 3000 ']'; } >prog.nur
limit '3000 nested indices'

{ printf '변수 s = "'; repeat 699048 x; printf '"\n1\n'; } >prog.nur
limit 'a program of exactly 2097152 cubes'
{ printf '변수 s = "'; repeat 699049 x; printf '"\n1\n'; } >prog.nur
limit 'one string byte more'

{ printf '// 변수\n'; repeat 524287 '1 '; } >prog.nur
limit '524287 tokens'
{ printf '// 변수\n'; repeat 524288 '1 '; } >prog.nur
limit '524288 tokens'

seq 9000 | sed 's/.*/변수 v& = 0/' >prog.nur
limit '9000 globals: cells 1000 to 9999'
seq 9002 | sed 's/.*/변수 v& = 0/' >prog.nur
limit '9002 globals'
{ printf '함수 f() {\n'; seq 16385 | sed 's/.*/변수 v& = 0/'; printf '}\n'; } >prog.nur
limit '16385 locals alive at once'
{ printf '// 함수\n'; seq 8193 | sed 's/.*/g&()/'; } >prog.nur
limit '8193 functions'
