# A high-level source without statements (its keyword stands in a comment) is the single cube
# HALT; options may follow the input and a second file is ignored.
printf '// 함수 없음\n' > prog.nur
"$NUROKC" prog.nur never-read.nur
