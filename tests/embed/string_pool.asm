; keeps every new string alive in a heap block until the handle limit ends the run
480100 ALLOC POP
0 1000 STORE
.loop
1000 LOAD TOSTR 1000 LOAD 143420000 ADD STORE
1000 LOAD 1 ADD 1000 STORE
1000 LOAD 480100 LT @loop JMPIF
