; Shapes on a 12 x 8 picture, read back and dumped.
12 8 FB_INIT DROP
1 1 4 3 18 FB_RECT          ; red block
0 7 11 2 6 FB_LINE          ; green line up to the right
8 3 2 26 FB_CIRCLE          ; white ring
12 0 2 FB_PIXEL             ; past the right edge: lands at (0, 1)
0 1 FB_READ                 ; 2
FB_SIZE                     ; 12 8
FB_SAVE                     ; 1
HALT
