# Fatal stops: an unmet expectation ends the run at once with the line and the token found,
# status 1 and nothing on standard output.
source "$CASE_DIR/diagnose.sh"
diagnose '변수 x'
diagnose '변수 = 1'
diagnose '변수 1 = 2'
diagnose '함수 (a) { }'
diagnose '함수 f a) { }'
diagnose '함수 f(a,) { }'
diagnose '함수 f(a b) { }'
diagnose '함수 f() 반환 1'
diagnose '함수 f() {
반환 1
'
diagnose '변수 a = []
a[1 = 2'
diagnose '변수 a = []
a[1 2] = 3'
diagnose '변수 r = (1 + 2'
diagnose '변수 r = [1, 2'
diagnose '변수 a = []
변수 r = a[0'
diagnose '출력(1, 2'
diagnose '변수 o = 0
o.m(1'
