# Built-in stroke and Hangul text in true colour, the palette's block text, and a text operand that is no string.
"$NUROKC" "$CASE_DIR/src/text.nur" >text.toau 2>/dev/null
ZORVIK_QUIET=1 ZORVIK_FB_PPM=text.ppm "$ZORVIKC" run text.toau
echo "status $?"
head -n 3 text.ppm
tail -c +$(($(head -n 3 text.ppm | wc -c) + 1)) text.ppm | od -An -tx1 -v -w144
