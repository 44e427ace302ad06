; a string mark, two strings, and the rewind frees them: the pool stands at the mark again
STR_MARK DUP
7 TOSTR POP 8 TOSTR POP
STR_MARK OVER SUB PRINT               ; 2
STR_REWIND
STR_MARK SWAP SUB PRINT               ; 0
; truncating division, remainder and root
-7 2 TRUNC_DIV PRINT                  ; -3
-7 2 TRUNC_MOD PRINT                  ; -1
7 0 TRUNC_MOD PRINT                   ; 0
17 TRUNC_SQRT PRINT                   ; 4
-4 TRUNC_SQRT PRINT                   ; -1
