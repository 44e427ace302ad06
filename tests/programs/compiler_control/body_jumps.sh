# A function body defined inside a loop starts outside every loop: a break or continue of its
# own, outside any loop of the body, is a counted error instead of a jump into the enclosing
# loop's frame. Loops inside the body are its own; outside every loop a break stops the program
# and a continue compiles to nothing, in a body as at top level.
source "$CASE_DIR/../compiler/diagnose.sh"
diagnose '동안 (참) {
  함수 f() { 탈출 }
  함수 g() {
    만약 (참) { 계속 }
  }
  탈출
}'
diagnose '반복문 i 0 3 {
  함수 f() {
    함수 g() { 반복끝 }
    반복문 j 0 2 { 멈춰 }
    동안 (참) { 계속 }
  }
}'
diagnose '함수 f() {
  계속
  멈춰
}
출력(1)'
