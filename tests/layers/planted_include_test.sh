#!/usr/bin/env bash
# The layer check passes a tree whose includes point down or sideways between
# areas, and fails one with a single include that points up.
set -euo pipefail
check=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree"/{util,db,dispatch,products,rooms,app}
echo '#include "util/ids.h"' > "$tree/db/store.h"
echo '#include "db/store.h"' > "$tree/dispatch/command.h"
printf '#include "dispatch/command.h"\n#include "rooms/rooms.h"\n' > "$tree/products/commands.cpp"
echo '#include "products/commands.h"' > "$tree/app/run.cpp"
"$check" "$tree" || { echo "a clean tree was refused"; exit 1; }
echo '#include "dispatch/command.h"' >> "$tree/db/store.h"
if out=$("$check" "$tree"); then echo "the upward include passed"; exit 1; fi
grep -q 'db/store.h includes "dispatch/command.h"' <<<"$out" || { echo "unexpected report: $out"; exit 1; }

# The windowed shell sits above platform, yet only the program entry may
# include it: not even app, the layer above it.
sed -i '$d' "$tree/db/store.h"
mkdir -p "$tree/gui" "$tree/platform"
echo '#include "platform/shell.h"' > "$tree/gui/shell.h"
echo '#include "gui/shell.h"' > "$tree/main.cpp"
"$check" "$tree" || { echo "the program entry may include gui"; exit 1; }
echo '#include "gui/shell.h"' >> "$tree/app/run.cpp"
if out=$("$check" "$tree"); then echo "app included gui"; exit 1; fi
grep -q 'app/run.cpp includes "gui/shell.h"' <<<"$out" || { echo "unexpected report: $out"; exit 1; }
