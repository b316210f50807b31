#!/bin/sh
# Runs the benchmarks of razud-host and the kernel one after the other (make bench) and prints
# their figures, each next to its anchor; then one table of every speed goal: the figure, its
# anchor, the value, the goal and whether it is met. BUILD names the build tree (default build).
BUILD=${BUILD:-build}
BIN="$BUILD/bin"
status=0
figures=$(mktemp)
out=$(mktemp)
trap 'rm -f "$figures" "$out"' EXIT
section() { printf '\n== %s\n' "$1"; }
# A benchmark's lines that start with "figure|" go to the table; the others are shown.
run() {
  name=$1
  shift
  if [ -x "$BIN/$name" ]; then
    "$BIN/$name" "$@" > "$out" 2>&1 || status=1
    grep -v '^figure|' "$out"
    grep '^figure|' "$out" >> "$figures"
  else
    echo "$name: not built"
    printf 'figure|%s|-|-|-|not built\n' "$name" >> "$figures"
  fi
}
ulimit -n 4096 2>/dev/null
section "keyed reads at 1, 8, 32 and 64 clients: razud-host vs raw loopback vs pgbench -S -M prepared"
run host_kernel_wire_speed_bench 3
section "the database service without the network (a 1,000-row GetDBSet page, keyed and chained reads)"
run host_store_bench
section "round trips of razud-host's framing and of keyed reads vs a raw socket"
run host_keyed_read_bench
section "file transfer vs raw stop-and-wait"
run host_kernel_file_transfer_bench 50
section "conversions (ConvertNumeric with one and with alternating option texts)"
run convert_bench

section "the speed goals, one row each (a shared machine moves the ratios: compare runs side by side)"
awk -F'|' '
  BEGIN { printf "%-52s %-34s %10s %10s  %s\n", "figure", "anchor", "value", "goal", "" }
  { printf "%-52s %-34s %10s %10s  %s\n", $2, $3, $4, $5, $6; count[$6]++ }
  END { printf "\n%d met, %d missed, %d skipped\n", count["met"], count["missed"], count["skipped"] }
' "$figures"
exit $status
