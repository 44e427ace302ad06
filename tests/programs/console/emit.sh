# What EMIT writes loads back as the cubes it describes.
ZORVIK_QUIET=1 "$ZORVIKC" run "$CASE_BUILT/emit_prog.toau" >emitted.toau
cat emitted.toau
echo
ZORVIK_QUIET=1 "$ZORVIKC" run emitted.toau
