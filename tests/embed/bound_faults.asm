; indexes past an empty list's end until the hundredth fault ends the run
ARRAY 1000 STORE
0 1001 STORE
.loop
1000 LOAD 5 INDEX POP
1001 LOAD 1 ADD 1001 STORE
1001 LOAD 150 LT @loop JMPIF
