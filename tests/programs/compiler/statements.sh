# Statements: declarations, assignments, field and indexed stores, expression statements with
# and without their "→" store, returns, import keywords and the scopes of blocks.
source "$CASE_DIR/snippets.sh"
show ''
show '변수 x = 5'
show '변수 x = 1
변수 x = 2
x = x + 1'
show '1 → x
2 → x
x'
PRELUDE='변수 p = 0
변수 a = []'
show 'p.x = 3'
# Indexed stores compute the cell on the stack: container + index, value, SWAP, STORE.
show 'a[2] = 7'
show 'a[1][2] = p'
show 'a[a[0]] = 1'
show 'a[1] + 2'
show 'a[1]'
PRELUDE=
show '가져오기 "lib/수학"
가져오기'
show '반환'
show '함수 f(a) { 반환 a + 1 }'
show '함수 f() { 반환 }'
# Block scope: an inner declaration is dropped at its "}", and its cell is not reused; an
# initialiser sees the binding from before its own declaration.
show '변수 x = 1
함수 f() { 변수 y = x }
변수 z = x'
show '함수 f(a) { 변수 b = a
함수 g(c) { 변수 d = c }
변수 e = b }'
