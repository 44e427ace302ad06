# compile writes the bytecode that run loads; the exit status is 0 either way.
printf '2 3 SWAP\n' > prog.asm
"$ZORVIKC" compile prog.asm prog.toau >/dev/null
echo "status $?"
"$ZORVIKC" run prog.toau
"$ZORVIKC" compile /nonexistent/in.asm out.toau >/dev/null 2>&1
echo "status $?"
