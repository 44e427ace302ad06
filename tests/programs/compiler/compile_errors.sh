# Counted errors: each reported with its line, all of a file in one run, then the verdict with
# status 1 and nothing on standard output. Warnings count nothing.
source "$CASE_DIR/diagnose.sh"
diagnose '변수 x = 1
출력(y)
z = 2'
diagnose '변수 a = []
b[0] = 1
출력(a)
c.f = 2
3'
diagnose 'g(1)
변수 x = g(2)

함수 f() { }'
diagnose '변수 q = 0
1 → 2
x →'
diagnose '}
변수 x = 1 )'
diagnose '변수 x = 141214768241
변수 y = -141214768241
변수 z = 141214768240'
# A float beyond every exponent (about 1e182) is refused; one just below it is written.
diagnose '변수 r = 9999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999.0'
# A float beyond every exponent (about 1e182) is refused; one just below it is written.
diagnose '변수 r = 99999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999.0'
