; the quotient whose remainder is nearest to zero: 8 / 3 = 3 (remainder -1), -7 / 2 = -3
8 3 DIV  -7 2 /  MUL
