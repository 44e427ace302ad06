; permutations and combinations count in wrapping cube arithmetic
5 2 PERM PRINT               ; 20
5 6 PERM PRINT               ; 0: the factor 0 is reached
5 2 COMB PRINT               ; 10
10 0 COMB PRINT              ; 1
-2 3 COMB PRINT              ; -4
1000 141214768240 PERM PRINT ; 0, at once
