"$ZORVIKC" run "$CASE_BUILT/packed/three_layer.toaub"
