#!/usr/bin/env bash
# The command map check passes the source tree as it is, and fails a copy of
# it in which one command's registration has moved to a folder that the map
# of docs/ARCHITECTURE.md does not send it to: a folder the map names for
# other commands, and a folder it does not name at all.
# Usage: planted_command_test.sh CHECK SRC_DIR MAP_FILE
set -euo pipefail
check=$1 src=$2 map=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$check" "$src" "$map" >/dev/null || { echo "the source tree itself was refused"; exit 1; }

# A registration line of the boards' table, and its command's name.
entry=$(grep -m1 -E '^[[:space:]]*\{"boards_[a-z_]+",[[:space:]]*[a-z_]+\},' "$src/boards/commands.cpp") ||
  { echo "no boards_* registration found to move"; exit 1; }
name=$(sed -E 's/^[[:space:]]*\{"([a-z_]+)".*/\1/' <<<"$entry")

# move_to FOLDER EXPECTED: a copy with the registration moved into
# FOLDER/commands.cpp must fail, naming EXPECTED.
move_to() {
  rm -rf "$work/src"; cp -r "$src" "$work/src"
  grep -vxF -- "$entry" "$src/boards/commands.cpp" > "$work/src/boards/commands.cpp"
  mkdir -p "$work/src/$1"
  printf '%s\n' "$entry" >> "$work/src/$1/commands.cpp"
  if out=$("$check" "$work/src" "$map"); then echo "passed with $name registered in src/$1/"; exit 1; fi
  grep -qF -- "$2" <<<"$out" || { echo "unexpected report for $name in src/$1/: $out"; exit 1; }
}
move_to brand_new_area "$name is registered in src/brand_new_area/ but the command map sends it to src/boards/"
move_to schedule "$name is registered in src/schedule/ but the command map sends it to src/boards/"
