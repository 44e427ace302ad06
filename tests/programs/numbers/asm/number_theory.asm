12 18 GCD        ; 6
4 6 LCM          ; 12
*                ; 72
25 FACT 20 FACT EQ   ; 1: factorials stop at 20
*                ; 72
97 IS_PRIME *    ; 72
100 FIB          ; wrapped
+
