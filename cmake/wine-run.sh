#!/bin/sh
# Runs a Windows program of the cross build under 32-bit Wine without a display. The Wine prefix
# is RAZUD_WINEPREFIX (default $HOME/.cache/razud32-wine), made on first use.
#
# wine-run.sh --start makes the prefix and starts the wineserver and Wine's services for a whole
# test run, apart from any test's output (started by a test program they would inherit its
# pipes and keep the test runner waiting for them); the server then stays a minute after the
# last program. The test suite runs it first, as a test fixture.
prefix=${RAZUD_WINEPREFIX:-${HOME:-/tmp}/.cache/razud32-wine}
mkdir -p "$(dirname "$prefix")"
export WINEPREFIX="$prefix" WINEARCH=win32 WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installer prompts, no display.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
if [ "${1:-}" = "--start" ]; then
  exec </dev/null >/dev/null 2>&1
  [ -f "$prefix/system.reg" ] || { wineboot -i; wineserver -w; }
  wineserver -p60 || true  # already running: it stays as it is
  exec wineboot
fi
exec wine "$@"
