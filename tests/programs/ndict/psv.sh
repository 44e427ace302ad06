# NDICT_LOAD_PSV on a table with a comment, an empty line, a short value and a repeated key.
printf '# comment\n\napple|red\ncherry|red|x\nplum||blue\napple|green\r\n' > table.psv
ZORVIK_QUIET=1 "$ZORVIKC" run "$CASE_BUILT/table_prog.toau"
