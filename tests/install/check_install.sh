#!/usr/bin/env bash
# An application developer's view of an installed kernel: install the build into a temporary
# prefix, check what landed there, build the example programs against it with pkg-config and
# with find_package(RAZUD32), and run them against the installed razud-host, from a folder
# without RAZUD32.INI and without LD_LIBRARY_PATH.
#   check_install.sh BUILD_DIR VERSION
set -euo pipefail
build=$(cd "$1" && pwd)
version=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/razud_install.XXXXXX")
host_pid=
cleanup() {
  if [ -n "$host_pid" ]; then kill "$host_pid" 2>/dev/null || true; wait "$host_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
unset LD_LIBRARY_PATH
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install"; }

# What a prefix holds.
libdir=$(dirname "$(find "$prefix" -name 'librazud32.so.*.*.*' | head -n 1)")
[ -n "$libdir" ] && [ "$libdir" != . ] || fail "no librazud32.so.X.Y.Z installed"
major=${version%%.*}
[ "$(readlink "$libdir/librazud32.so")" = "librazud32.so.$major" ] || fail "librazud32.so does not point at the SONAME"
[ "$(readlink "$libdir/librazud32.so.$major")" = "librazud32.so.$version" ] || fail "no SONAME link"
for f in bin/razud bin/razud-host include/razud32/razud32.h include/razud32/database.h \
         etc/razud32/RAZUD32.INI share/man/man1/razud.1 share/man/man1/razud-host.1 \
         share/doc/razud32/host/README.md share/doc/razud32/host/sample_schema.txt \
         share/doc/razud32/examples/CMakeLists.txt share/doc/razud32/examples/read_records.c; do
  [ -e "$prefix/$f" ] || fail "$f not installed"
done
# The TLS sockets library and the windowed provider (where the build has it) beside the kernel.
[ -e "$libdir/librazud32-tls.so" ] || fail "librazud32-tls.so not installed beside the kernel"
if [ -e "$build/lib/librazud32-x11.so" ]; then
  [ -e "$libdir/librazud32-x11.so" ] || fail "librazud32-x11.so not installed beside the kernel"
fi
pc=$(find "$prefix" -name razud32.pc | head -n 1)
config=$(find "$prefix" -name RAZUD32Config.cmake | head -n 1)
[ -n "$pc" ] || fail "no razud32.pc"
[ -n "$config" ] || fail "no RAZUD32Config.cmake"

# One version everywhere.
"$prefix/bin/razud" --version | grep -qx "razud $version (kernel $version)" \
  || fail "razud --version: $("$prefix/bin/razud" --version)"
"$prefix/bin/razud-host" --version | grep -qx "razud-host $version" \
  || fail "razud-host --version: $("$prefix/bin/razud-host" --version)"
[ "$(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --modversion razud32)" = "$version" ] \
  || fail "pkg-config --modversion"
for page in razud.1 razud-host.1; do
  grep -q "^\.TH .*\"RAZUD32 $version\"" "$prefix/share/man/man1/$page" || fail "$page names another version"
done

# The examples with pkg-config; the run-time path comes from the .pc file's libdir.
examples=$prefix/share/doc/razud32/examples
export PKG_CONFIG_PATH=$(dirname "$pc")
flags=$(pkg-config --cflags --libs razud32)
rpath=$(pkg-config --variable=libdir razud32)
mkdir -p "$work/pc"
for e in read_records change_records convert_data; do
  cc -std=c99 -Wall -Wextra -pedantic -Werror "$examples/$e.c" $flags -Wl,-rpath,"$rpath" \
    -o "$work/pc/$e" || fail "$e does not build with pkg-config"
done

# The examples with find_package, from the installed copy of their folder.
cmake -S "$examples" -B "$work/cm" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_FLAGS=-Werror >"$work/cm.log" 2>&1 \
  || { cat "$work/cm.log"; fail "examples do not configure with find_package(RAZUD32)"; }
cmake --build "$work/cm" >>"$work/cm.log" 2>&1 || { cat "$work/cm.log"; fail "examples do not build with find_package"; }

# A host over the sample database, from the installed tree.
"$prefix/bin/razud-host" --sample "$work/data" >/dev/null
mkdir -p "$work/schema"
"$prefix/bin/razud-host" --create "$prefix/share/doc/razud32/host/sample_schema.txt" \
  --data "$work/schema" >/dev/null || fail "the installed sample schema does not build a database"
mkdir -p "$work/run"
cd "$work/run"  # no RAZUD32.INI here, nor beside the programs
"$prefix/bin/razud-host" --data "$work/data" --port 0 2>"$work/host.log" &
host_pid=$!
port=
for _ in $(seq 1 100); do
  port=$(sed -nE 's/.*listening on [0-9.]+:([0-9]+).*/\1/p' "$work/host.log" | head -n 1)
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { cat "$work/host.log"; fail "razud-host did not start"; }

for dir in pc cm; do
  for e in read_records change_records convert_data; do
    "$work/$dir/$e" 127.0.0.1 "$port" >"$work/$e.out" 2>&1 \
      || { cat "$work/$e.out"; fail "$dir/$e against razud-host"; }
  done
done
grep -q "customer C0000001" "$work/read_records.out" || fail "read_records printed no keyed read"
grep -q "^commit *ok" "$work/change_records.out" || fail "change_records did not commit"
"$prefix/bin/razud" get SALES CUSTOMERS --key X0000001 --port "$port" \
  --db-password-file <(echo READER) >"$work/gone.out" 2>&1 && fail "the example's customer is still there"

# Message texts come from the installed RAZUD32.INI: a failed connection is worded, not
# "Message N not found in ... file.".
if "$work/pc/read_records" 127.0.0.1 1 >"$work/refused.out" 2>&1; then fail "port 1 accepted a link"; fi
grep -q "kernel code" "$work/refused.out" || { cat "$work/refused.out"; fail "no kernel message"; }
if grep -q "not found in" "$work/refused.out"; then
  cat "$work/refused.out"; fail "the installed settings file was not found"
fi
echo "install: ok (prefix layout, pkg-config, find_package, examples against razud-host on port $port)"
