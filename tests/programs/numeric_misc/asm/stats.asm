; a data set is its values with their count on top; the value nearest the count goes first
1 2 3 3 STAT_SUM PRINT       ; 6
1 2 3 5 STAT_SUM PRINT       ; 6: only what the stack holds
1 2 2 STAT_AVG PRINT         ; 1: 3 / 2 is a tie and keeps the truncated 1
1 2 3 5 STAT_AVG PRINT       ; 1: divided by the requested 5
3 9 1 3 STAT_MAX PRINT       ; 9
3 9 1 3 STAT_MIN PRINT       ; 1
7 0 STAT_MAX PRINT           ; 7: one value is always taken
