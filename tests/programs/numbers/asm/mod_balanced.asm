8 3 MOD   ; -1
7 2 MOD   ; 1 (a tie keeps the truncated quotient)
SUB       ; -2
