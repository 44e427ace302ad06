# --trace alone starts the REPL with tracing on: the calculator's opcodes are traced.
"$ZORVIKC" --trace | sed 's/\x1b\[[0-9]*m//g'
