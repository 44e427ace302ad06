# Primary expressions: literals, truth words, arrays, names, indexing, calls and references.
source "$CASE_DIR/snippets.sh"
show '변수 r = 7'
show '변수 r = 참
변수 s = 거짓
변수 t = 모름
변수 u = 없음'
show '변수 r = 141214768240'
show '변수 r = 1.0
변수 s = 2.5
변수 t = -2.5
변수 u = 1000000000.0
변수 v = 0.0
변수 w = 0.5'
show '변수 r = "ab"'
show '변수 r = ""'
show '변수 r = "한"'
# Arrays: made first, each element appended as soon as it is computed.
show '변수 r = []'
show '변수 r = [7]'
show '변수 r = [[1], 2]'
show '변수 r = [1, [], "c"]'
# Names: a variable, indexing, a chain of field reads, a function used as a value.
PRELUDE='변수 a = []
변수 i = 1
변수 j = 2'
show '변수 r = a[i][j]'
show '변수 r = a[i + 1]'
show '변수 r = a.x'
show '변수 r = a.x.y'
show '변수 r = a..x'
PRELUDE=
show '함수 f(p) { 반환 p }
변수 g = f
g(1) → r'
# Calls in their lookup order: the table word, a function that shadows it once defined, a
# variable holding an address, and a forward reference defined later.
show '출력(1)'
show '출력(1)
함수 출력(v) { 반환 v }
출력(2)'
show 'h(1, 2)
함수 h(a, b) { 반환 a }'
show '함수 k() { 반환 k() }'
