"$ZORVIKC" run "$CASE_DIR/packed/good.toaub"
