#!/usr/bin/env bash
# Compares the defined dynamic symbols of the kernel library with the checked-in export list.
set -euo pipefail
lib=$1
list=$2
expected=$(grep -E '^[A-Za-z_][A-Za-z0-9_]*$' "$list" | sort -u)
actual=$(nm -D --defined-only "$lib" | awk '{print $NF}' | sed 's/@.*//' | sort -u)
if [ "$expected" != "$actual" ]; then
  echo "exported symbols differ from $list:"
  diff <(echo "$expected") <(echo "$actual") || true
  exit 1
fi
echo "$(echo "$actual" | wc -l) exports match"
