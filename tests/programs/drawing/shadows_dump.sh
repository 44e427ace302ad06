# Stepped shadow rings and a blurred shadow darkening a light picture under two panels.
"$NUROKC" "$CASE_DIR/src/shadows.nur" >shadows.toau 2>/dev/null
ZORVIK_QUIET=1 ZORVIK_FB_PPM=shadows.ppm "$ZORVIKC" run shadows.toau
echo "status $?"
head -n 3 shadows.ppm
tail -c +$(($(head -n 3 shadows.ppm | wc -c) + 1)) shadows.ppm | od -An -tx1 -v -w120
