#!/bin/sh
# A process that ends with a link open: it ends, and nothing is called in the sockets library
# after the loader told that library of the process's end (the library notes such calls).
#   exit_with_open_link.sh EMULATOR PROGRAM SOCKETS_LIBRARY   (RAZUD_TEST_HOST_PORT set)
set -eu
emulator=$1
program=$2
library=$3
dir=$(mktemp -d "${TMPDIR:-/tmp}/razud_exit_XXXXXX")
trap 'rm -rf "$dir"' EXIT
printf '[Winsock]\nLibrary=%s\n' "$library" >"$dir/RAZUD32.INI"
RAZUD_LATE_CALLS=$dir/late.txt
export RAZUD_LATE_CALLS
"$emulator" "$program" "$dir/RAZUD32.INI" "$RAZUD_TEST_HOST_PORT"
if [ -s "$dir/late.txt" ]; then
  echo "called in the sockets library after the process's end:"
  cat "$dir/late.txt"
  exit 1
fi
echo "nothing called in the sockets library after the process's end"
