# Struct definitions compile to their constructors and method definitions to receiver
# functions, each behind a jump over it. The listing names HASH_NEW op(412).
CASE_DIR=$CASE_DIR/../compiler
source "$CASE_DIR/snippets.sh"
show '구조체 빈것 { }'
show '구조체 점 { x, y }'
# Inherited fields come first: three parameters, and the child's own index as the tag.
show '구조체 점 { x, y }
구조체 점3 상속 점 { z }'
show '구조체 점 { x, y, }'
show '구조체 상자<T, 쌍<U>> { 비공개 }'
# A repeated field: the later slot receives both arguments in turn, so its one map entry holds
# the earlier argument.
show '구조체 쌍 { a, a }'
show '구조체 점 { x, y }
메서드 점.합() { 반환 자기.x + 자기.y }'
# The frame holds the receiver, the parameter and both locals.
show '구조체 점 { x }
메서드 공개 점.이동<T>(d) { 변수 a = d
변수 b = a
반환 b }'
# A constructor called before its definition is joined to it by name.
show '변수 p = 점(1)
구조체 점 { x }'
# Two structs answer the method: the instance's type tag chooses.
show '구조체 점 { x }
구조체 선 { a }
메서드 점.길이() { 반환 1 }
메서드 선.길이() { 반환 2 }
변수 p = 점(0)
p.길이()'
# A child reaches its parent's method through the parent link.
show '구조체 점 { x }
구조체 점3 상속 점 { z }
메서드 점.합() { 반환 자기.x }
변수 q = 점3(1, 2)
q.합()'
# A method defined twice for one struct: one listing, the later body wins.
show '구조체 점 { x }
메서드 점.값() { 반환 1 }
메서드 비공개 점.값() { 반환 2 }
변수 p = 점(0)
p.값()'
