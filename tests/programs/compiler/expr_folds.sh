# Folds of an integer literal on the right of + - * /, and the operands they leave alone.
PRELUDE='변수 x = 5'
source "$CASE_DIR/snippets.sh"
for e in 'x + 0' 'x - 0' 'x * 1' 'x / 1' '0 + x' 'x * 9' 'x / 27' 'x * 3 * 3' '2 * 3' 'x * 6' 'x * (3)' \
  'x * -1' 'x / -1' 'x * -3' 'x / -9' 'x * 2' 'x % 1' 'x % 3' 'x * 참' 'x * 거짓' 'x + 모름' 'x * 없음' \
  'x * 141214768240' 'x * 94143178827' 'x + (0)' 'x + (0 + 0)'; do
  show "변수 r = $e"
done
# Zero: x * 0 keeps x's evaluation and gives 0; x / 0 is left to the machine's division.
show '변수 r = x * 0'
show '변수 r = x * 모름'
show '변수 r = x / 0'
# Only integer literals fold: a float literal keeps the float arithmetic.
show '변수 r = x + 0.0'
show '변수 r = x * 0.0'
show '변수 r = x * 1.0'
show '변수 r = x / 3.0'
# A function's address is a placeholder, not a literal 0: it stays and is patched.
show '함수 f() { 반환 1 }
변수 r = x + f'
show '함수 f() { 반환 1 }
변수 r = x * f'
