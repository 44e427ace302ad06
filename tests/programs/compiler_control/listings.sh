# Layouts of the control statements, cube by cube (op(406) is LEN, op(558) TRY_V2, op(559)
# CATCH): every conditional keeps a copy of its condition in a cell of its own, loops keep their
# state in hidden variables, and a jump or return out of protected blocks removes one try entry
# for each block it leaves.
CASE_DIR=$CASE_DIR/../compiler
source "$CASE_DIR/snippets.sh"
show '만약 (5) { }'
show '만약 (1) { 2 } 모르면 { 3 } 아니면 { 4 }'
show '만약 (1) { } 혹시 (2) { } 아니면 { }
만약 (3) { }'
show '동안 (1) { 계속
탈출 }'
show '반복 x 안에서 7 { 계속 }'
show '반복문 i 부터 0 까지 3 { 탈출 }'
show '선택 9 { }'
show '선택 9 { 1 이면 { } 아니면 { 2 } }'
show '시도 { 1 } 오류 e { e }'
show '시도 { }'
show '동안 (1) { 시도 { 시도 { 탈출 } 오류 { 계속 } } }'
show '함수 f() { 시도 { 동안 (1) { 시도 { 반환 1 } } } }'
