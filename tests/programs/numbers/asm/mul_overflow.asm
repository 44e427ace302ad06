; 3^12 * 3^12 = 3^24 leaves the range: a warning, and the product wraps to 0
531441 531441 MUL
