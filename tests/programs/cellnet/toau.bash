# Sourced by the cases of this directory: writes bytecode as .toau text on standard output,
# one cube per line, so each program reads as a list of numbers and opcode names.
# Opcode numbers come from the opcode table, by name.
OPCODE_TABLE=$(dirname "${BASH_SOURCE[0]}")/../../../core/opcode_table.def
STR_CELLS=50000

# Balanced-ternary letters of value v, trit 0 first: T +1, O 0, A -1.
trit_letters() {
  local v=$1 n=$2 out="" r i
  for ((i = 0; i < n; i++)); do
    r=$(((v % 3 + 3) % 3))
    case $r in
      0) out+=O v=$((v / 3)) ;;
      1) out+=T v=$(((v - 1) / 3)) ;;
      2) out+=A v=$(((v + 1) / 3)) ;;
    esac
  done
  printf '%s' "$out"
}

# A data cube holding the integer v.
num() { printf '%sOTTU ; %s\n' "$(trit_letters "$1" 24)" "$1"; }

# An opcode cube, by name.
op() {
  local n
  n=$(sed -nE "s/^OPCODE\(([0-9]+), $1, .*/\1/p" "$OPCODE_TABLE")
  printf '%sOOOOOOOOOOOOOOOOOOOOOU ; %s\n' "$(trit_letters $((n - 364)) 6)" "$1"
}

# Pushes a new string of the ASCII text s: its bytes go to cells from 50,000, then STR_NEW.
str() {
  local s=$1 i b
  for ((i = 0; i < ${#s}; i++)); do
    printf -v b '%d' "'${s:i:1}"
    num "$b"
    num $((STR_CELLS + i))
    op STORE
  done
  num ${#s}
  num $STR_CELLS
  op STR_NEW
}
