# ZORVIK_SEED fixes the RANDOM sequence; 0 seeds like 1; other seeds give other draws.
draws() { ZORVIK_SEED=$1 "$ZORVIKC" run "$CASE_DIR/random3.toau" 2>&1 | grep '^스택'; }
[ "$(draws 42)" = "$(draws 42)" ] && echo "same seed, same draws"
[ "$(draws 0)" = "$(draws 1)" ] && echo "seed 0 is seed 1"
[ "$(draws 42)" != "$(draws 43)" ] && echo "another seed, other draws"
[ "$(draws '')" != "$(draws '')" ] && echo "no seed, fresh draws"
