"$ZORVIKC" run "$CASE_BUILT/packed/good.toaub"
