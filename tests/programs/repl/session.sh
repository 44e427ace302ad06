# A whole session typed into a pipe; colour sequences are shown as {N}.
colours() { sed 's/\x1b\[\([0-9]*\)m/{\1}/g'; }
"$ZORVIKC" 2>err.txt | colours
status=${PIPESTATUS[0]}
colours <err.txt >&2
exit "$status"
