"$ZORVIKC" run "$CASE_BUILT/packed/header_cut.toaub"
