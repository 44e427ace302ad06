; prints 42 and leaves 7 on the stack
42 PRINT
7
