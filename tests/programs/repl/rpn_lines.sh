# A line without high-level words is carried out by the standard RPN program: the REPL shows
# its output and its messages, without the hand-off, load and stack lines.
dir=$PWD/kit
mkdir -p "$dir"
cp "$ZORVIKC" "$dir/zorvikc"
cp "$NUROKC" "$(dirname "$ZORVIKC")/nurokc_std.toau" "$dir/"
printf '넣어 3 넣어 4 더해 보여줘\n"안녕" 보여줘\n없는말 5 보여줘\n출력(6)\n' | "$dir/zorvikc" 2>err.txt |
  sed 's/\x1b\[[0-9]*m//g'
echo "-- stderr"
sed 's/\x1b\[[0-9]*m//g' err.txt
