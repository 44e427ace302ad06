"$ZORVIKC" run "$CASE_DIR/quiet_unset.toau" arg1 --profile arg2 2>&1 >/dev/null | grep -E "^(로드|스택|══ 3진VM 프로파일)"
