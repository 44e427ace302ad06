# Breakpoints set at start-up fire before their cell, once per visit even when listed
# twice; s, m and q answer at the prompt. The dispatcher's own trace line for the
# breakpoint carries opcode names, which other tests cover: it is masked here.
printf 'b2\nb2\nb6\n\ns\nc\nm100\nq\n' | "$ZORVIKC" run "$CASE_DIR/debug.toau" --debug 2>&1 \
  | sed -E '/^\[[0-9]{3}\] (DATA|T-LAYER|CHAIN) /!s/^(\[[0-9]{3}\]) .*$/\1 (opcode line)/'
