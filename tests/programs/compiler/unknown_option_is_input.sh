# An argument that begins with "-" is a candidate input like any other; the first one wins.
printf '출력(1)\n' > prog.nur
"$NUROKC" --foo prog.nur
