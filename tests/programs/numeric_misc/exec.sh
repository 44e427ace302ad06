# Assembles and runs every program in asm/ with `zorvikc exec`. exec assembles into a
# private temporary file, so its name in the completion line is replaced by TMP.
export LC_ALL=C
for src in "$CASE_DIR"/asm/*.asm; do
  name=$(basename "$src")
  cp "$src" "$name"
  echo "== $name"
  "$ZORVIKC" exec "$name" >out.txt 2>err.txt
  echo "status $?"
  sed -E 's#/tmp/zorvik_tmp_[A-Za-z0-9]{6}\.toau#TMP#' out.txt
  if [ -s err.txt ]; then
    echo "-- stderr"
    cat err.txt
  fi
done
