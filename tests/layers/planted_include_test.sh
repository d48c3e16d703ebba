#!/usr/bin/env bash
# The layer check passes the source tree as it is, and fails a copy of it
# with one planted include against the order of docs/ARCHITECTURE.md: an
# upward include, one between two folders of one layer, one that closes a
# mutual pair, one of another area's commands.h, one of the windowed shell
# from anywhere but the program entry, a folder the order does not list, live
# code reaching into the frozen data repairs, and a schema step reaching into
# live code.
# Usage: planted_include_test.sh CHECK SRC_DIR ORDER_FILE
set -euo pipefail
check=$1 src=$2 order=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$check" "$src" "$order" >/dev/null || { echo "the source tree itself was refused"; exit 1; }

# The order's folders, "name level" lowest first.
levels=$(awk '/<!-- layer order -->/ {on = 1; next} /<!-- end of layer order -->/ {on = 0}
  on && /^[[:space:]]*[-*][[:space:]]/ {n++; l = $0; sub(/:.*/, "", l)
    while (match(l, /`[^`]+`/)) {print substr(l, RSTART + 1, RLENGTH - 2), n; l = substr(l, RSTART + RLENGTH)}}' "$order")
lowest_area=$(awk '$1 == "dispatch" {d = $2} d && $2 == d + 1 {print $1; exit}' <<<"$levels")
highest_area=$(awk '$1 != "app" {n = $1} $1 == "app" {print n; exit}' <<<"$levels")
same_layer=$(awk -v l="$(awk -v a="$lowest_area" '$1 == a {print $2}' <<<"$levels")" '$2 == l' <<<"$levels" | sed -n 2p | cut -d' ' -f1)
# An existing include from one area down to another, to be answered back.
read -r upper lower < <(cd "$src" && grep -rhoE '^#include "[a-z_]+/' "$highest_area" | sed 's/#include "//; s#/##' |
  grep -vxE "$highest_area|util|json|error|records|db|state|assets|config|platform|dispatch" | head -1 |
  sed "s/^/$highest_area /")
[ -n "$lowest_area" ] && [ -n "$highest_area" ] && [ -n "$same_layer" ] && [ -n "$lower" ] ||
  { echo "could not read the layer order: '$lowest_area' '$highest_area' '$same_layer' '$lower'"; exit 1; }

# plant FOLDER LINE EXPECTED: a copy with LINE in a new file of FOLDER must fail, naming EXPECTED.
plant() {
  rm -rf "$work/src"; cp -r "$src" "$work/src"
  mkdir -p "$work/src/$1"
  echo "$2" > "$work/src/$1/planted.h"
  if out=$("$check" "$work/src" "$order"); then echo "passed with $1/planted.h: $2"; exit 1; fi
  grep -qF -- "$3" <<<"$out" || { echo "unexpected report for $1/planted.h: $out"; exit 1; }
}
plant util "#include \"dispatch/write.h\"" "util (layer"
plant "$lowest_area" "#include \"$highest_area/commands.h\"" "$lowest_area (layer"
plant "$lowest_area" "#include \"$same_layer/x.h\"" "may not include $same_layer"
plant "$lower" "#include \"$upper/x.h\"" "may not include $upper"
plant "$upper" "#include \"$lower/commands.h\"" "only app/ includes an area's commands.h"
plant app "#include \"gui/x.h\"" "only the program entry may include gui"
plant "$lower" "#include \"db/migrations/data_repairs/frozen.h\"" "only schema steps include the frozen data repairs"
plant db/migrations/data_repairs "#include \"db/change_log.h\"" "a schema step runs frozen copies, not live code"
plant library/schema "#include \"categories/product_categories.h\"" "a schema step runs frozen copies, not live code"
plant brand_new_area "#include \"util/ids.h\"" "src/brand_new_area/ has no place in the layer order"
