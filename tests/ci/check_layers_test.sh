#!/usr/bin/env bash
# The layering check on small trees: a clean one passes, and each kind of fault is reported.
set -uo pipefail
check=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

make_clean_tree() {
  rm -rf "$tree"/*
  mkdir -p "$tree"/{wire,platform,core,transport,database,host/store,host/server,platform/host,platform/tools,tools}
  printf '#include <cstdint>\n' > "$tree/wire/codes.h"
  printf '#include <unistd.h>\n' > "$tree/platform/files.cpp"
  printf '#include "wire/codes.h"\n#include "platform/files.h"\n#include <vector>\n' > "$tree/core/table.cpp"
  printf '#include "core/table.h"\n' > "$tree/transport/exchange.cpp"
  printf '#include "transport/exchange.h"\n#include <sqlite3.h>\n' > "$tree/database/call.cpp"
  printf '#include <sys/socket.h>\n' > "$tree/platform/host/sockets.cpp"
  printf '#include "platform/host/sockets.h"\n#include "wire/codes.h"\n' > "$tree/host/server/server.cpp"
  printf '#include "host/request_handler.h"\n' > "$tree/host/store/session.cpp"
  printf '#include <termios.h>\n' > "$tree/platform/tools/terminal.cpp"
  printf '#include <string>\n' > "$tree/tools/cli_error.h"
  printf '#include "platform/tools/terminal.h"\n#include "razud32/razud32.h"\n' > "$tree/tools/main.cpp"
  printf 'target_sources(x PRIVATE table.cpp)\n' > "$tree/core/CMakeLists.txt"
}

status=0
expect() {  # expect EXIT_CODE [TEXT]
  local out rc
  out=$("$check" "$tree" 2>&1)
  rc=$?
  if [ "$rc" -ne "$1" ]; then
    echo "expected exit $1, got $rc: $out"
    status=1
  elif [ -n "${2:-}" ] && ! grep -qF -- "$2" <<<"$out"; then
    echo "expected \"$2\" in: $out"
    status=1
  fi
}

make_clean_tree
expect 0

make_clean_tree
printf '#include <sys/mman.h>\n' >> "$tree/core/table.cpp"
expect 1 "core/table.cpp includes <sys/mman.h>"

make_clean_tree
printf '#include <unistd.h>\n' >> "$tree/host/store/session.cpp"
expect 1 "host/store/session.cpp includes <unistd.h>"

make_clean_tree
printf 'target_sources(x PRIVATE ../transport/exchange.cpp)\n' >> "$tree/core/CMakeLists.txt"
expect 1 "core/CMakeLists.txt names a file outside its folder"

make_clean_tree
printf 'add_library(y MODULE ${PROJECT_SOURCE_DIR}/platform/files.cpp)\n' > "$tree/tools/CMakeLists.txt"
expect 1 "tools/CMakeLists.txt compiles another folder's sources"

make_clean_tree
printf '#include "database/call.h"\n' >> "$tree/transport/exchange.cpp"
expect 1 "transport/exchange.cpp includes \"database/call.h\""

make_clean_tree
printf '#include "host/server/logger.h"\n' >> "$tree/host/store/session.cpp"
expect 1 "host/store/session.cpp includes \"host/server/logger.h\""

make_clean_tree
mkdir -p "$tree/host/relational"
printf '#include "host/relational/relational_session.h"\n' >> "$tree/host/store/session.cpp"
expect 1 "host/store/session.cpp includes \"host/relational/relational_session.h\""

make_clean_tree
printf '#include <termios.h>\n' >> "$tree/tools/main.cpp"
expect 1 "tools/main.cpp includes <termios.h>: operating-system calls go through platform/"

make_clean_tree
printf '#include "tools/cli_error.h"\n' >> "$tree/platform/tools/terminal.cpp"
expect 1 "platform/tools/terminal.cpp includes \"tools/cli_error.h\""

make_clean_tree
printf '#include "cli_error.h"\n' >> "$tree/platform/tools/terminal.cpp"
expect 1 "platform/tools/terminal.cpp includes \"cli_error.h\", which is not in its folder"

make_clean_tree
printf '#include "cli_error.h"\n' >> "$tree/tools/main.cpp"
expect 0  # a file of the same folder

make_clean_tree
mkdir -p "$tree/tests/host" "$tree/tests/support" "$tree/platform/testing"
printf '#include <unistd.h>\n' > "$tree/platform/testing/child.h"
printf '#include "platform/testing/child.h"\n#include <gtest/gtest.h>\n' > "$tree/tests/host/a_test.cpp"
expect 0
printf '#include <sys/wait.h>\n' > "$tree/tests/support/fixture.h"
expect 1 "tests/support/fixture.h includes <sys/wait.h>: operating-system calls go through platform/testing/"

make_clean_tree
mkdir -p "$tree/newlayer"
printf '#include <cstdint>\n' > "$tree/newlayer/a.cpp"
expect 0  # a folder the check does not know is not product code yet

exit $status
