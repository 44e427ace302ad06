"$ZORVIKC" run "$CASE_BUILT/packed/empty.toaub"
