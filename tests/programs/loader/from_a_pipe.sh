# A program that comes from a pipe or a FIFO is read once, from its first byte: a stream that
# cannot seek cannot give back the bytes read to look for the packed form's magic.
printf '변수 i = 3\n동안 (i > 0) { 출력(i) i = i - 1 }\n' >countdown.nur
"$NUROKC" countdown.nur >countdown.toau 2>/dev/null
echo "pipe:"
cat countdown.toau | ZORVIK_QUIET=1 "$ZORVIKC" run /dev/stdin
echo "FIFO:"
mkfifo program.fifo
timeout 10 sh -c 'cat countdown.toau >program.fifo' &  # never left waiting for a reader
ZORVIK_QUIET=1 "$ZORVIKC" run program.fifo
wait
echo "packed, through a pipe:"
cat "$CASE_BUILT/packed/good.toaub" | "$ZORVIKC" run /dev/stdin 2>&1
