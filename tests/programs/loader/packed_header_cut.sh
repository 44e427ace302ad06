"$ZORVIKC" run "$CASE_DIR/packed/header_cut.toaub"
