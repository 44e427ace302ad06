; 7 as a float divided by 2 is the float 3.5, between 3 and 4
7 TOFLT 2 DIV DUP 3 GT SWAP 4 LT AND
; a third is exact in ternary: (1 / 3) * 3 equals 1
1 TOFLT 3 DIV 3 MUL 1 EQ
AND
