# Function definitions and calls: frames, parameter binding, forward calls, redefinitions and
# method calls whose target is not known yet.
source "$CASE_DIR/snippets.sh"
show '함수 f() { }'
show '함수 f<T, 목록<U>>(x) { 반환 x }'
show '함수 더하기(a, b) { 반환 a + b }'
# A repeated parameter name: both stores reach the slot its uses read.
show '함수 f(a, a) { 반환 a }'
# Every call reaches the definition parsed last, before or after it.
show 'f()
함수 f() { 반환 1 }
f()
함수 f() { 반환 2 }
f()'
# A definition in another block gets a frame of its own; the outer body goes on counting.
show '함수 f(a) { 변수 b = 1
함수 g() { 변수 c = 2 }
변수 d = 3 }'
# Method calls keep the receiver in a hidden variable; with no struct listing the method, a
# function of that name is called, patched once it is defined.
show '변수 o = 0
o.m(1)
함수 m(self, v) { 반환 v }'
show '변수 o = 0
m(o, 1)
o.m(2)
함수 m(self, v) { 반환 v }'
show '함수 m(self) { 반환 self }
변수 o = 0
o.m().m()'
show '함수 f(o) { 반환 o.m() }
함수 m(self) { 반환 1 }'
