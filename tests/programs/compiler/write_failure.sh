# A program that cannot be written out is a failed run, not a success.
printf '// 함수\n' > prog.nur
"$NUROKC" prog.nur >/dev/full 2>err.txt; echo "status $?"
tail -1 err.txt
