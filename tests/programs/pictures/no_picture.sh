# No picture: FB_SAVE pushes -1, FB_SIZE 0 0, and HALT's coverage line says so.
"$ZORVIKC" compile "$CASE_DIR/src/no_picture.asm" prog.toau >/dev/null
ZORVIK_FB_PPM=never.ppm ZORVIK_FB_STAT=1 "$ZORVIKC" run prog.toau
echo "status $?"
[ -e never.ppm ] && echo "dump written" || echo "no dump"
