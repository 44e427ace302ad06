"$ZORVIKC" run "$CASE_DIR/packed/separator.toaub"
