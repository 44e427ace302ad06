# The raw dump of the palette picture, one picture row per line of bytes.
"$ZORVIKC" compile "$CASE_DIR/src/palette.asm" palette.toau >/dev/null
ZORVIK_FB_PPM=palette.ppm ZORVIK_FB_STAT=1 "$ZORVIKC" run palette.toau
echo "status $?"
head -n 3 palette.ppm
tail -c +12 palette.ppm | od -An -tx1 -v -w27
