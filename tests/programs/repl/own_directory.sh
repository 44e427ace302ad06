# The REPL finds nurokc_high and zorvikc beside itself, also in a directory whose name the
# shell would otherwise take apart, and also when started by a bare name found in PATH.
dir="$PWD/it's \$HOME; \`x\` dir"
mkdir -p "$dir"
cp "$ZORVIKC" "$dir/zorvikc"
cp "$NUROKC" "$dir/"
cd /
printf '출력(6*7)\n' | "$dir/zorvikc" | sed 's/\x1b\[[0-9]*m//g'
echo
printf '출력(5)\n' | PATH="$dir:$PATH" zorvikc | sed 's/\x1b\[[0-9]*m//g'
