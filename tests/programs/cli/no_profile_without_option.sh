"$ZORVIKC" run "$CASE_DIR/halt.toau"
