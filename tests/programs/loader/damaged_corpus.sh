# Every damaged file ends with a message or a loaded program, never a crash.
export LC_ALL=C
for f in "$CASE_BUILT"/damaged/*; do
  "$ZORVIKC" run "$f" >/dev/null 2>err.txt
  echo "$(basename "$f"): status $?"
  sed 's/^/  /' err.txt
  echo
done
