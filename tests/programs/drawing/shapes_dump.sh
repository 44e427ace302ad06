# Rectangles, a rounded rectangle, a thick line, a disc, two triangles through the depth buffer and a translucent rectangle; the raw dump, one picture row per line.
"$NUROKC" "$CASE_DIR/src/shapes.nur" >shapes.toau 2>/dev/null
ZORVIK_QUIET=1 ZORVIK_FB_PPM=shapes.ppm "$ZORVIKC" run shapes.toau
echo "status $?"
head -n 3 shapes.ppm
tail -c +$(($(head -n 3 shapes.ppm | wc -c) + 1)) shapes.ppm | od -An -tx1 -v -w96
