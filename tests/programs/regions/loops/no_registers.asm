; 0 1 JMP: a jump back to a constant, a loop that holds no register
0 1 JMP
