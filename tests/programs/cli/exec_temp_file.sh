# exec assembles into a fresh private file under /tmp and removes it once loaded; the
# completion line names it.
printf '5 DUP INC\n' > prog.asm
"$ZORVIKC" exec prog.asm >out.txt 2>err.txt
echo "status $?"
tmp=$(grep -o '/tmp/zorvik_tmp_[A-Za-z0-9]\{6\}\.toau' out.txt)
[ -n "$tmp" ] && echo "named a private file"
[ -e "$tmp" ] || echo "file removed"
grep -v '어셈블 완료' out.txt
cat err.txt
