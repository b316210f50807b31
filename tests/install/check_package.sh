#!/usr/bin/env bash
# The Debian package: built with CPack from the build folder, its contents and dependencies
# checked with dpkg-deb, then unpacked into a temporary root and run from there (the programs,
# the library, the settings file and an example built with the package's pkg-config file).
#   check_package.sh BUILD_DIR VERSION
set -euo pipefail
build=$(cd "$1" && pwd)
version=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/razud_package.XXXXXX")
trap 'rm -rf "$work"' EXIT
unset LD_LIBRARY_PATH
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/out/razud32_"$version"_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { ls "$work/out"; fail "no razud32_${version}_*.deb"; }

contents=$(dpkg-deb --contents "$deb" | awk '{print $NF}')
for f in ./usr/bin/razud ./usr/bin/razud-host ./usr/include/razud32/razud32.h \
         ./etc/razud32/RAZUD32.INI ./usr/share/man/man1/razud.1 ./usr/share/man/man1/razud-host.1 \
         ./usr/share/doc/razud32/host/README.md ./usr/share/doc/razud32/host/sample_schema.txt \
         ./usr/share/doc/razud32/examples/read_records.c; do
  grep -qxF "$f" <<<"$contents" || fail "$f not in the package"
done
grep -qE '^\./usr/lib/(.*/)?librazud32\.so\.1\.' <<<"$contents" || fail "no library in the package"
grep -qE '^\./usr/lib/(.*/)?pkgconfig/razud32\.pc$' <<<"$contents" || fail "no razud32.pc"
grep -qE '^\./usr/lib/(.*/)?librazud32-tls\.so$' <<<"$contents" || fail "no TLS sockets library"
grep -qE 'librazud32-x11' <<<"$contents" && fail "the windowed provider is in the package"
grep -q '^\./usr/etc' <<<"$contents" && fail "settings under /usr/etc"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version"
depends=$(dpkg-deb -f "$deb" Depends)
for d in libc6 libstdc++6 libsqlite3 libssl; do
  grep -q "$d" <<<"$depends" || fail "Depends lacks $d: $depends"
done
grep -q libx11 <<<"$depends" && fail "Depends names Xlib: $depends"
dpkg-deb -I "$deb" conffiles | grep -qx /etc/razud32/RAZUD32.INI || fail "RAZUD32.INI is not a conffile"

# Unpacked into a fresh root, everything runs from there.
root=$work/root
dpkg -x "$deb" "$root"
mkdir -p "$work/run"
cd "$work/run"
"$root/usr/bin/razud" --version | grep -qx "razud $version (kernel $version)" || fail "razud --version"
"$root/usr/bin/razud-host" --version | grep -qx "razud-host $version" || fail "razud-host --version"
"$root/usr/bin/razud" demo --orders 200 >"$work/demo.out" 2>&1 || { cat "$work/demo.out"; fail "razud demo"; }
if "$root/usr/bin/razud" connect 127.0.0.1:1 >"$work/refused.out" 2>&1; then fail "port 1 accepted a link"; fi
grep -q "not found in" "$work/refused.out" && { cat "$work/refused.out"; fail "no settings file under the root"; }
pc=$(find "$root" -name razud32.pc | head -n 1)
PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --cflags --libs razud32 >"$work/flags"
cc -std=c99 "$root/usr/share/doc/razud32/examples/convert_data.c" $(cat "$work/flags") \
  -Wl,-rpath,"$(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --variable=libdir razud32)" \
  -o "$work/convert_data" || fail "an example does not build against the unpacked package"
echo "package: ok ($(basename "$deb"), $(stat -c %s "$deb") bytes; Depends: $depends)"
