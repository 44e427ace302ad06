# A source without high-level words runs on the standard RPN program, both found beside the
# compiler (never in the working directory), with zorvikc started without a shell.
export ZORVIK_QUIET=1
STD=$(dirname "$ZORVIKC")/nurokc_std.toau
kit() {  # kit DIR [vm] [std]: a copy of the compiler, with zorvikc and the standard program
  mkdir -p "$1"
  cp "$NUROKC" "$1/nurokc_high"
  case " $* " in *" vm "*) cp "$ZORVIKC" "$1/zorvikc" ;; esac
  case " $* " in *" std "*) cp "$STD" "$1/nurokc_std.toau" ;; esac
}
run() {  # run LABEL COMPILER ARGS...: the run's output, messages and status
  echo "== $1"
  shift
  "$@" >out.txt 2>err.txt
  echo "status $?"
  cat out.txt
  sed 's/^/  err: /' err.txt
}
kit full vm std
kit no_std vm
kit no_vm std
kit bare
printf '넣어 6 넣어 7 곱해 보여줘\n"끝까지" 보여줘\n' >calc.rpn
run "both beside the compiler" full/nurokc_high calc.rpn
run "standard program missing" no_std/nurokc_high calc.rpn
run "zorvikc missing" no_vm/nurokc_high calc.rpn
run "both missing: the standard program is reported" bare/nurokc_high calc.rpn

# Planted programs in the working directory are never run.
mkdir planted
printf '#!/bin/sh\necho PLANTED VM RAN\n' >planted/zorvikc
chmod +x planted/zorvikc
printf '출력("PLANTED PROGRAM RAN")\n' >planted/p.nur
"$NUROKC" planted/p.nur >planted/nurokc_std.toau 2>/dev/null
cp calc.rpn planted/
(cd planted && run "planted ./zorvikc and ./nurokc_std.toau" ../full/nurokc_high calc.rpn)
(cd planted && run "planted, and nothing beside the compiler" ../bare/nurokc_high calc.rpn)

# The input name reaches zorvikc's standard input as one file, and no shell reads it.
odd='a b'\''c"$HOME;touch pwned;`touch pwned2`.rpn'
printf '넣어 1 넣어 2 더해 보여줘\n' >"$odd"
run "blanks, quotes, dollar and semicolon in the name" full/nurokc_high "$odd"
ls pwned pwned2 2>&1 | sed 's/^/  /'

# The options change nothing for an RPN-mode source; an empty source is handed off too.
run "options with an RPN source" full/nurokc_high --3layer --rpn calc.rpn
ls calc.rpn.3layer 2>&1 | sed 's/^/  /'
: >empty.rpn
run "empty source" full/nurokc_high empty.rpn

# zorvikc's status is the compiler's; an unknown word is reported with its line and the run
# goes on; labels, jumps and comments of the stack dialect.
printf '보여줘\n넣어 3 프로세스나감\n' >exit.rpn
run "the program's exit status" full/nurokc_high exit.rpn
printf '; 세기\n넣어 1\n.L0\n복사 보여줘\n증가 복사 4 크거나같다 @L0 아니면점프\n없는말 "다음" 보여줘\n@F_없음 점프\n' >loop.rpn
run "labels, a loop, an unknown word and an unknown label" full/nurokc_high loop.rpn
