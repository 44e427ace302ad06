# BUF_FILE_WRITE: the file holds the buffer's bytes, and no temporary file stays behind.
echo old > out.bin
ZORVIK_QUIET=1 "$ZORVIKC" run "$CASE_BUILT/save_prog.toau"
od -An -c out.bin
ls -A
