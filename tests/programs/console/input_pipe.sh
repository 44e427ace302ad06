# INPUT and GETC read the same way from a pipe as from a file.
printf 'abc\r\n\r\nxy' | ZORVIK_QUIET=1 "$ZORVIKC" run "$CASE_BUILT/input.toau"
