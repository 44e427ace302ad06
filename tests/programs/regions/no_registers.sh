# A loop that holds no register (a jump back to a constant) runs as a region, whose entry then
# has no registers to copy. Cut after one second; nothing is reported.
printf '0 1 @243\n' | python3 "$CASE_DIR/../../tools/cells.py" >loop.toau
ZORVIK_QUIET=1 timeout 1 "$ZORVIKC" run loop.toau
echo "status $?"
