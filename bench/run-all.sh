#!/bin/sh
# Runs the benchmarks of razud-host and the kernel one after the other (make bench) and prints
# their figures, each next to its anchor. BUILD names the build tree (default build).
BUILD=${BUILD:-build}
BIN="$BUILD/bin"
status=0
section() { printf '\n== %s\n' "$1"; }
run() {
  if [ -x "$BIN/$1" ]; then
    shift_name=$1; shift
    "$BIN/$shift_name" "$@" || status=1
  else
    echo "$1: not built"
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
exit $status
