# Only options: no input among the arguments.
"$NUROKC" --rpn --3layer --rpn
