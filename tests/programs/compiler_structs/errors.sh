# Struct and method definitions: the fatal stops with the token found, the counted errors for
# an undefined parent or struct (the definition is compiled all the same), and the warnings for
# private fields, which only field reads give.
source "$CASE_DIR/../compiler/diagnose.sh"
diagnose '구조체 { x }'
diagnose '구조체 가 상속 { x }'
diagnose '구조체 가 x'
diagnose '구조체 가 { x y }'
diagnose '구조체 가 { 비공개 , x }'
diagnose '구조체 가 { x,
1 }'
diagnose '메서드 (자기) { }
// 구조체'
diagnose '구조체 가 { x }
메서드 가 m() { }'
diagnose '구조체 가 { x }
메서드 가.() { }'
diagnose '구조체 가 { x }
메서드 가.m { }'
diagnose '구조체 가 { x }
메서드 가.m(1) { }'
diagnose '구조체 가 { x }
메서드 가.m(a, ) { }'
diagnose '구조체 가 { x }
메서드 가.m(a b) { }'
diagnose '구조체 가 { x }
메서드 가.m(a) 반환 1'
diagnose '구조체 가 상속 나 { x }
변수 p = 가(1, 2)
메서드 나.m() { 반환 0 }
p.m()'
# Private fields: a read outside the struct's methods warns, naming every struct that declares
# the field private (inherited ones included); a read in the struct's own method does not, a read
# in a child's method names only the parent, and a store never warns.
diagnose '구조체 점 { x, 비공개 y }
메서드 점.y값() { 반환 자기.y }
구조체 점3 상속 점 { z }
메서드 점3.합() { 반환 자기.y + 자기.z }
구조체 표 { 비공개 x }
메서드 표.x값() { 반환 자기.x }
변수 p = 점3(1, 2, 3)
p.y = 5
출력(p.y)
출력(p.x)
출력(p.z)'
# A struct holds 32 fields, inherited ones included; one more stops the compiler.
diagnose "구조체 넓은것 { $(seq -s, -f 'f%g' 1 32) }
구조체 더넓은것 상속 넓은것 { g }"
