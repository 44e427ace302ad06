# HALT prints the profile once; the names in its rows come from the name table.
"$ZORVIKC" run "$CASE_DIR/halt.toau" --profile 2>err.txt
grep -c '══ 3진VM 프로파일 ══' err.txt
grep -E '^(총 실행|  스택 최대깊이|로드|스택)' err.txt
grep -cE '^ +1 .* +1 \(25\.0%\)$' err.txt
