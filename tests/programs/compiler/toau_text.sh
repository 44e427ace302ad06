# The exact .toau text of a small program: 28 letters per cube, trit 0 first, no line breaks.
printf '변수 x = 1\n출력(x)\n' >prog.nur
"$NUROKC" prog.nur 2>/dev/null
echo
# Counted errors leave standard output empty and write no document, whatever the options.
printf '변수 x = y\n' >bad.nur
"$NUROKC" --3layer --rpn bad.nur 2>/dev/null; echo "status $?"
ls
