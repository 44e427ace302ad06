"$ZORVIKC" run "$CASE_DIR/packed/body_cut.toaub"
