# Argument counts: compared at the call site when the callee is defined before it, after
# parsing for calls compiled before the definition; warnings only, switched by ZORVIK_ARITY
# and ZORVIK_STRICT. A call is reported with the line of the token after its ")".
source "$CASE_DIR/diagnose.sh"
src='함수 f(a, b) { 반환 a }
f(1)
g(1, 2, 3)
출력()
함수 g(x) { 반환 x }
f(1, 2)
출력(1, 2)'
for env in '' 'ZORVIK_ARITY=0' 'ZORVIK_ARITY=00' 'ZORVIK_ARITY=' 'ZORVIK_ARITY=0 ZORVIK_STRICT=1' \
  'ZORVIK_ARITY=0 ZORVIK_STRICT=0' 'ZORVIK_ARITY=0 ZORVIK_STRICT=' 'ZORVIK_ARITY=0 ZORVIK_STRICT=00'; do
  echo "== env: ${env:-(none)}"
  env $env bash -c "source '$CASE_DIR/diagnose.sh'; diagnose '$src'" | grep -av '^| '
done
echo '== a definition from another unit is a name conflict; the later one wins'
diagnose ';@source:lib/util.nur
함수 h() { 반환 1 }
;@source:main
h()
함수 h() { 반환 2 }
함수 h() { 반환 3 }'
