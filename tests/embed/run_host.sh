#!/bin/bash
# Installs the build into a temporary prefix, builds the C host against the installed header
# and pkg-config file, and runs it over programs compiled with the installed programs.
# Arguments: build directory, source directory, ON when the build has the sanitizers.
set -euo pipefail
build=$1 src=$2 sanitize=${3:-OFF}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

for f in bin/zorvikc bin/nurokc_high include/zorvik.h; do
  [[ -e $prefix/$f ]] || { echo "not installed: $f"; exit 1; }
done
lib=$(find "$prefix" -name libzorvik.so)
pc=$(find "$prefix" -name zorvik.pc)
[[ -n $lib && -n $pc ]] || { echo "library or pkg-config file not installed"; exit 1; }
if [[ -e $build/nurokc_std.toau && ! -e $prefix/bin/nurokc_std.toau ]]; then
  echo "nurokc_std.toau not installed"
  exit 1
fi

# The library exports exactly its list.
sed -n '/global:/,/local:/p' "$src/engine/libzorvik.map" | grep -oE '^ *[A-Za-z_][A-Za-z0-9_]*;' | tr -d ' ;' |
  sort >"$work/listed"
nm -D --defined-only "$lib" | awk '{print $3}' | sort >"$work/exported"
diff -u "$work/listed" "$work/exported" || { echo "exports differ from the list"; exit 1; }

flags=(-std=c11 -Wall -Wextra -Werror)
[[ $sanitize == ON ]] && flags+=(-fsanitize=address,undefined)
export PKG_CONFIG_PATH=$(dirname "$pc")
# shellcheck disable=SC2046
cc "${flags[@]}" "$src/tests/embed/host.c" -o "$work/host" $(pkg-config --cflags --libs zorvik) \
  -Wl,-rpath,"$(dirname "$lib")"

for a in "$src"/tests/embed/*.asm; do
  "$prefix/bin/zorvikc" compile "$a" "$work/$(basename "${a%.asm}").toau" >/dev/null
done
for n in "$src"/tests/embed/*.nur; do
  "$prefix/bin/nurokc_high" "$n" >"$work/$(basename "${n%.nur}").toau" 2>/dev/null
done
: >"$work/empty.toau"
printf '\033ZB1abc' >"$work/short_header.toaub"
printf '\033ZB1\000\000\000\000\005\000\000\000ABCDEFG' >"$work/short_body.toaub"

ZORVIK_NO_STRWARN=1 "$work/host" "$work" >"$work/out" 2>"$work/err" || {
  cat "$work/err" "$work/out"
  exit 1
}
grep -q '^host done: 0 failures$' "$work/out" || { cat "$work/err" "$work/out"; exit 1; }
echo "embedding host: all cases passed"
