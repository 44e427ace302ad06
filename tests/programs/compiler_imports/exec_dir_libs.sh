# The library directories beside the compiler's own executable: "libs" in its directory before
# "libs" in the directory above it. The compiler is found through PATH when started by its bare
# name.
mkdir -p bin/libs libs
cp "$NUROKC" bin/nurokc_high
printf '함수 가() { 반환 1 }\n' >bin/libs/가.nur
printf '함수 나() { 반환 20 }\n' >libs/나.nur
printf '출력("bin/libs")\n' >bin/libs/다.nur
printf '출력("libs")\n' >libs/다.nur
printf '가져오기 "가"\n가져오기 "나"\n가져오기 "다"\n출력(가() + 나())\n' >prog.nur
PATH=$PWD/bin:$PATH nurokc_high prog.nur >prog.toau 2>compile.err
echo "status $?"
cat compile.err
ZORVIK_QUIET=1 "$ZORVIKC" run prog.toau
