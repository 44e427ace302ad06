# Assembles with `zorvikc compile` and runs with `zorvikc run`, whose final stack line shows
# every result cell.
export LC_ALL=C
run_asm() {
  printf '%s\n' "$2" >"$1.asm"
  echo "== $1: $2"
  "$ZORVIKC" compile "$1.asm" "$1.toau"
  "$ZORVIKC" run "$1.toau" 2>&1
}
run_asm divmod '8 3 DIVMOD -8 3 DIVMOD'
run_asm minmax '3 -4 MIN 3 -4 MAX'
run_asm signs '-5 SIGN 0 SIGN 9 SIGN 7 NEG'
run_asm truth 'TRUE FALSE UNKNOWN 5 NOT 0 NOT -3 0 OR'
run_asm floor_div '7 2 FLOOR_DIV -7 2 FLOOR_DIV 5 0 FLOOR_DIV'
run_asm relations '1 2 LT 2 2 LTE 2 2 GTE 2 3 NEQ 0 0 EQ'
run_asm trit_letters '5 TOTRIT TOINT -12 TOSTR TOINT 4 TYPE 5 TYPE EQ'
run_asm empty ''
