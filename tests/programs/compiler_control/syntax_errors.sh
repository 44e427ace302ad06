# Unmet expectations of the conditional, loop, match and try statements stop the compiler at
# once; a clause that does not belong to the statement before it is an unexpected token.
source "$CASE_DIR/../compiler/diagnose.sh"
diagnose '만약 x > 0 { }'
diagnose '만약 (1 { }'
diagnose '만약 (1) 출력(1)'
diagnose '만약 (1) { } 아니면 출력(1)'
diagnose '만약 (1) { } 모르면 { } 아니면 만약 (2) { }'
diagnose '만약 (1) { } 혹시 2 { }'
diagnose '만약 (1) {
  출력(1)
'
diagnose '만약 (1) { } 혹시 (2) { } 모르면 { }'
diagnose '만약 (1) { } 모르면 { } 혹시 (2) { }'
diagnose '동안 참 { }'
diagnose '동안 (참 { }'
diagnose '반복 1 [1] { }'
diagnose '반복문 (i) 0 3 { }'
diagnose '선택 1 2 { }'
diagnose '선택 1 { 아니면 { } 2 { } }'
diagnose '선택 1 { 1 { }'
diagnose '선택 1 { 끝선택 }'
diagnose '시도 출력(1)'
diagnose '시도 { } 오류 e 출력(e)'
diagnose '변수 a = 0
시도 { } 오류 1'
