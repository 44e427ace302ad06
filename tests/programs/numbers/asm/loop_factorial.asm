; 10! by a loop over labels, pushed targets and JMPIF
1 10                  ; acc n
.loop
DUP ROT MUL SWAP      ; acc*n n
DEC
DUP 1 GT @loop JMPIF
DROP
