1 2 TSHL         ; 9
5 1 TSHR         ; 2: 5 is - - +, shifted down is - +
ADD              ; 11
5 4 TRIT_AND     ; per-trit minimum of - - + and + +: - - 0 = -4
ADD              ; 7
