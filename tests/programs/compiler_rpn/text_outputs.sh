# The three-layer document and the RPN text of small programs, exactly.
N=$NUROKC
printf '// 인사\n\n출력("안녕")\n출력("길이")\n  ; 주석\n변수 x = 길이("두\n줄") + 1\n변수 y = x\n\t\n' >doc.nur
"$N" --3layer doc.nur >/dev/null 2>err.txt
echo "status $?"
grep 3layer err.txt
cat doc.nur.3layer

# The document's name is the whole input path with ".3layer", however long.
long=d
while [ ${#long} -lt 450 ]; do long=$long/dddddddddddddddddddddddddddddddddddddddddddddddd; done
mkdir -p "$long"
name=$long/$(printf 'p%.0s' $(seq $((511 - ${#long} - 1))))
printf '출력(1)\n' >"$name"
echo "input path ${#name} bytes"
"$N" --3layer "$name" >long.toau 2>/dev/null
echo "status $? source $(cat "$name")"
head -1 "$name.3layer" | grep -c "^# 3레이어 문서: $name\$"

# A document that cannot be created is reported; the program is still written.
mkdir blocked.nur.3layer
printf '출력(2)\n' >blocked.nur
"$N" --3layer blocked.nur >blocked.toau 2>err.txt
echo "status $? toau $(wc -c <blocked.toau) bytes"
grep 3layer err.txt

echo "== rpn: functions, a loop, a call to a function defined later"
printf '함수 두배(n) { 반환 n * 2 }\n변수 i = 0\n동안 (i < 2) { i = i + 1 }\n출력(두배(i) + 뒤(1))\n함수 뒤(a) { 반환 a }\n' >p.nur
"$N" --rpn p.nur 2>/dev/null
echo "status $?"
echo "== rpn: a lone halt"
printf '// 함수\n' >halt.nur
"$N" --rpn halt.nur 2>/dev/null
echo "== rpn: opcodes without a word, extended opcodes, targets that are plain numbers"
printf '// 변수\n__내장__(0)\n__내장__(2)\n__내장__(729)\n__내장__(243, 99999)\n__내장__(247, -1)\n' >raw.nur
"$N" --rpn raw.nur 2>/dev/null
echo "== rpn: a program past 65,535 cubes is written whole"
printf '출력("%s")\n' "$(head -c 22000 /dev/zero | tr '\0' a)" >big.nur
"$N" --rpn big.nur 2>err.txt | wc -l
echo "status ${PIPESTATUS[0]}"
echo "size messages: $(grep -c rpn err.txt)"
