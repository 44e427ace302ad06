"$ZORVIKC" run "$CASE_DIR/packed/empty.toaub"
