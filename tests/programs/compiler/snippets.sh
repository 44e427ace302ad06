# Sourced by the listing cases. show SOURCE compiles PRELUDE (when set) followed by SOURCE and
# prints SOURCE with the listing of the cubes after the prelude's own (listing.sh), or with the
# exit status when it does not compile. A comment holding a high-level word is appended, so
# every snippet compiles in high-level mode.
PRELUDE=${PRELUDE:-}

listing_of() {
  printf '%s\n// 변수\n' "$1" >snippet.nur
  "$NUROKC" snippet.nur >snippet.toau 2>snippet.err || return
  bash "$CASE_DIR/listing.sh" <snippet.toau
}

show() {
  local skip=0 code
  if [ -n "$PRELUDE" ]; then
    skip=$(listing_of "$PRELUDE" | wc -w)
    skip=$((skip - 1))  # the prelude's own HALT
  fi
  printf '%s\n' "$1" | sed 's/^/| /'
  local text
  if text=$(listing_of "${PRELUDE:+$PRELUDE
}$1"); then
    printf '= %s\n' "$(printf '%s\n' "$text" | cut -d' ' -f$((skip + 1))-)"
  else
    code=$?
    printf '= status %d\n' "$code"
  fi
}
