#!/usr/bin/env bash
# The program's dynamic symbol table holds nothing of its own code and
# nothing of the SQLite compiled into it: the libraries loaded into the
# process (WebKitGTK and libsoup bring the system's libsqlite3) must bind to
# their own definitions, never to the program's.
# Usage: exported_symbols_test.sh PROGRAM
set -euo pipefail
program=$1

defined=$(nm -D --defined-only "$program")
sqlite=$(grep -E ' sqlite3_' <<<"$defined" || true)
own=$(nm -DC --defined-only "$program" | grep -E ' mosk::' || true)

status=0
if [ -n "$sqlite" ]; then
  echo "the embedded SQLite is exported ($(wc -l <<<"$sqlite") symbols), e.g.:"
  head -5 <<<"$sqlite"
  status=1
fi
if [ -n "$own" ]; then
  echo "the program's own code is exported ($(wc -l <<<"$own") symbols), e.g.:"
  head -5 <<<"$own"
  status=1
fi
echo "$(wc -l <<<"$defined") dynamic symbols defined"
exit $status
