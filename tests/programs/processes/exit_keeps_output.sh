# Into a pipe, where nothing is flushed line by line.
ZORVIK_QUIET=1 "$ZORVIKC" run "$CASE_BUILT/exit_keeps_output_prog.toau" | cat
echo "status ${PIPESTATUS[0]}"
