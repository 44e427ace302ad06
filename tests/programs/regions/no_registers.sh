# A loop that holds no register (0 1 JMP: a jump back to a constant) runs as a region, whose
# entry then has no registers to copy. Cut after one second; nothing is reported.
"$ZORVIKC" compile "$CASE_DIR/loops/no_registers.asm" loop.toau >/dev/null
ZORVIK_QUIET=1 timeout 1 "$ZORVIKC" run loop.toau
echo "status $?"
