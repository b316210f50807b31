#!/bin/sh
# Runs a Windows program of the cross build under 32-bit Wine on a virtual X display of its own
# (Xvfb), so that it can show and drive real windows. Wine draws into its own virtual desktop
# (1024 x 768), captions and frames included.
#
# Usage: wine-display-run.sh SCREENSHOT_DIR PROGRAM [ARGS...]
#
# The Wine prefix is RAZUD_WINEPREFIX_DISPLAY (made on first use, about half a minute), apart
# from the headless suite's: its desktop belongs to the display it was started on, so the
# prefix's wineserver is ended when the program has finished. Screenshots: the program names
# SCREENSHOT_DIR in RAZUD_SCREENSHOTS; to take one it creates NAME.request there and waits
# until the file is gone; the screen is then in NAME.png (NAME.xwd when netpbm's converters are
# missing). Exits 77 (the test is skipped) when Xvfb is not installed or does not start.
set -u
shots=$1
shift
if ! command -v Xvfb >/dev/null 2>&1; then
  echo "skipped: Xvfb is not installed (Debian package xvfb); the native windows are not tested"
  exit 77
fi
prefix=${RAZUD_WINEPREFIX_DISPLAY:-${HOME:-/tmp}/.cache/razud32-wine-display}
mkdir -p "$(dirname "$prefix")" "$shots"
export WINEPREFIX="$prefix" WINEARCH=win32 WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset WAYLAND_DISPLAY

work=$(mktemp -d "${TMPDIR:-/tmp}/razud_display_XXXXXX")
xvfb=
watcher=
cleanup() {
  # Only what this script started: the prefix's own wineserver (and with it its programs), the
  # screenshot watcher and the X server.
  [ -f "$prefix/system.reg" ] && wineserver -k >/dev/null 2>&1
  [ -n "$watcher" ] && kill "$watcher" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$work/display" ]; then
  echo "skipped: Xvfb did not start"
  cat "$work/xvfb.log"
  exit 77
fi
DISPLAY=:$(cat "$work/display")
export DISPLAY

# A wineserver of this prefix left from an earlier run would keep that run's desktop.
wineserver -k >/dev/null 2>&1
if [ ! -f "$prefix/system.reg" ]; then
  wineboot -i >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1
  wineserver -w
fi

take_screenshots() {
  while :; do
    for request in "$shots"/*.request; do
      [ -e "$request" ] || continue
      name=${request%.request}
      if command -v xwd >/dev/null 2>&1; then
        xwd -root -silent -display "$DISPLAY" >"$name.xwd" 2>/dev/null
        if command -v xwdtopnm >/dev/null 2>&1 && command -v pnmtopng >/dev/null 2>&1; then
          xwdtopnm "$name.xwd" 2>/dev/null | pnmtopng >"$name.png" 2>/dev/null && rm -f "$name.xwd"
        fi
      fi
      rm -f "$request"
    done
    sleep 0.1
  done
}
take_screenshots &
watcher=$!

RAZUD_SCREENSHOTS=$shots wine "$@" </dev/null
rc=$?
exit $rc
