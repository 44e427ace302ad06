# compile and exec on an output that cannot be written whole: /dev/full, and a file-size
# limit standing in for a full disk. The error names the file; the status is 1; a program
# that was to be replaced keeps its old content and exec runs nothing.
printf '7 PRINT HALT\n' >small.asm
for i in $(seq 0 2000); do echo "$i PRINT"; done >big.asm
echo HALT >>big.asm
"$ZORVIKC" compile small.asm /dev/full
echo "status $?"
"$ZORVIKC" compile small.asm prog.toau >/dev/null
cp prog.toau old.toau
# Ignored signals stay ignored in the child: the write fails with EFBIG instead of a kill.
(trap '' XFSZ; ulimit -f 8; "$ZORVIKC" compile big.asm prog.toau)
echo "status $?"
cmp -s prog.toau old.toau && echo "old program kept"
ls
(trap '' XFSZ; ulimit -f 8; "$ZORVIKC" exec big.asm) 2>&1 | sed 's|/tmp/zorvik_tmp_[A-Za-z0-9]*\.toau|TMP|'
echo "status ${PIPESTATUS[0]}"
# A device or a pipe is written in place.
"$ZORVIKC" compile small.asm /dev/stdout | cat
echo "status $?"
