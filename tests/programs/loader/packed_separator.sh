"$ZORVIKC" run "$CASE_BUILT/packed/separator.toaub"
