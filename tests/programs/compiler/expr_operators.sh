# Operator levels: postfix order, precedence, left associativity, prefix operators.
PRELUDE='변수 a = 1
변수 b = 2
변수 c = 3'
source "$CASE_DIR/snippets.sh"
show '변수 r = a - b - c'
show '변수 r = a + b * c'
show '변수 r = (a + b) * c'
show '변수 r = a || b && c'
show '변수 r = a && b || c'
show '변수 r = a 또는 b 그리고 c'
show '변수 r = a < b < c'
show '변수 r = a > b >= c <= a'
show '변수 r = a = b'
show '변수 r = a == b != c'
show '변수 r = !a == b'
show '변수 r = -a * b'
show '변수 r = !!a'
show '변수 r = - -a'
show '변수 r = a % b / c'
show '변수 r = a - -1'
show '변수 r = a -1'
