3 2 GT           ; 1
5 5 EQ AND       ; 1
UNKNOWN AND      ; 0: unknown stays unknown under AND with true
TRUE OR          ; 1
-5 3 CMP         ; -1
MUL              ; -1
