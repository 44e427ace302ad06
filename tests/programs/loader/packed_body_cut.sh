"$ZORVIKC" run "$CASE_BUILT/packed/body_cut.toaub"
