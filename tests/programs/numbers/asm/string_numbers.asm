; TOSTR writes decimal text, ADD joins strings, TOINT parses them back
12 TOSTR 34 ADD TOINT      ; 1234
12 TOSTR 12 TOSTR EQ       ; 1: two handles of equal text
12 TOSTR 3 TOSTR LT        ; 1: "12" sorts before "3"
MUL MUL
