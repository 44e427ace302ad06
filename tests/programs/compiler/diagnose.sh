# Sourced by the diagnostic cases. diagnose SOURCE compiles SOURCE (a file of that text) and
# prints it, every line the compiler writes to standard error, its exit status and the size of
# its standard output.
diagnose() {
  printf '%s' "$1" >prog.nur
  printf '%s\n' "$1" | sed 's/^/| /'
  "$NUROKC" prog.nur >prog.toau 2>prog.err
  local code=$?
  sed 's/^/! /' prog.err
  printf '= status %d, %d bytes out\n' "$code" "$(wc -c <prog.toau)"
}
