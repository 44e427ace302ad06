"$ZORVIKC" run "$CASE_DIR/packed/three_layer.toaub"
