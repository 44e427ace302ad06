; Hangul syllables as trits: doubled letters fold onto their first letter
44032 HANGUL_ENC HANGUL_DEC PRINT   ; 44032: 가
44620 HANGUL_ENC HANGUL_DEC PRINT   ; 44032: 까 folds to 가
55203 HANGUL_ENC HANGUL_DEC PRINT   ; 55203: 힣
65 HANGUL_ENC PRINT                 ; -1: not a syllable
44032 HANGUL_UTF8 PRINT             ; 가
54620 HANGUL_UTF8 PRINT             ; 한
0 SLOT81 PRINT                      ; -40
121 SLOT81 PRINT                    ; 0: wraps modulo 81
729 ISA_ENCODE PRINT                ; -1
-1 ISA_ENCODE PRINT                 ; -1
