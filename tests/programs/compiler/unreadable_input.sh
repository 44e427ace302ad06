# A missing file and a directory both fail before any stage, with nothing on standard output.
mkdir -p somedir
"$NUROKC" missing.nur; echo "status $?"
"$NUROKC" somedir; echo "status $?"
