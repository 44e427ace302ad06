# Rectangle, line, circle and a wrapped pixel, read back, then the raw dump row by row.
"$ZORVIKC" compile "$CASE_DIR/src/shapes.asm" shapes.toau >/dev/null
ZORVIK_FB_PPM=shapes.ppm ZORVIK_FB_STAT= "$ZORVIKC" run shapes.toau
echo "status $?"
head -n 3 shapes.ppm
tail -c +13 shapes.ppm | od -An -tx1 -v -w36
