# A loop that holds no register (0 1 JMP: a jump back to a constant) runs as a region, whose
# entry then has no registers to copy. Cut after one second; nothing is reported.
ZORVIK_QUIET=1 timeout 1 "$ZORVIKC" run "$CASE_DIR/loops/no_registers.toau"
echo "status $?"
