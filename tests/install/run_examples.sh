#!/usr/bin/env bash
# The example programs of this build against a razud-host over a fresh sample database.
#   run_examples.sh RAZUD_HOST EXAMPLES_DIR
set -euo pipefail
host=$1 dir=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/razud_examples.XXXXXX")
pid=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
"$host" --sample "$work/data" --orders 500 >/dev/null
"$host" --data "$work/data" --port 0 2>"$work/host.log" &
pid=$!
port=
for _ in $(seq 1 100); do
  port=$(sed -nE 's/.*listening on [0-9.]+:([0-9]+).*/\1/p' "$work/host.log" | head -n 1)
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { cat "$work/host.log"; exit 1; }
for e in read_records change_records change_records convert_data; do
  echo "== $e"
  "$dir/$e" 127.0.0.1 "$port"
done
