#!/usr/bin/env bash
# Compares the exported names of the kernel library with the checked-in export list: the
# defined dynamic symbols of the shared object, or, given an objdump for Windows as third
# argument, the name table of the DLL's export directory.
set -euo pipefail
lib=$1
list=$2
objdump=${3:-}
expected=$(grep -E '^[A-Za-z_][A-Za-z0-9_]*$' "$list" | sort -u)
if [ -n "$objdump" ]; then
  actual=$("$objdump" -p "$lib" |
           awk '/^\[Ordinal\/Name Pointer\] Table/ {t = 1; next} t && NF == 0 {t = 0} t {print $NF}' |
           sort -u)
else
  actual=$(nm -D --defined-only "$lib" | awk '{print $NF}' | sed 's/@.*//' | sort -u)
fi
if [ "$expected" != "$actual" ]; then
  echo "exported symbols differ from $list:"
  diff <(echo "$expected") <(echo "$actual") || true
  exit 1
fi
echo "$(echo "$actual" | wc -l) exports match"
