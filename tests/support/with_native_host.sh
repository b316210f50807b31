#!/usr/bin/env bash
# Runs a command with a razud-host serving a fresh sample database on a free loopback port,
# named to the command in RAZUD_TEST_HOST_PORT. For the Windows suite: the host runs natively,
# the test program under Wine. Usage: with_native_host.sh <razud-host> <command> [args...]
set -euo pipefail
host=$1
shift
dir=$(mktemp -d "${TMPDIR:-/tmp}/razud_host_XXXXXX")
pid=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$dir"
}
trap cleanup EXIT
"$host" --sample "$dir" --orders 200 >/dev/null
listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
for attempt in 1 2 3 4 5; do
  port=$((20000 + RANDOM % 40000))
  listening "$port" && continue
  "$host" --data "$dir" --port "$port" >"$dir/host.log" 2>&1 &
  pid=$!
  for _ in $(seq 100); do
    listening "$port" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  listening "$port" && break
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=
done
if [ -z "$pid" ]; then
  echo "razud-host did not start:" >&2
  cat "$dir/host.log" >&2 || true
  exit 1
fi
RAZUD_TEST_HOST_PORT=$port "$@"
