#!/bin/sh
# Runs a Windows program of the cross build under 32-bit Wine without a display. The Wine prefix
# lives beside the build (RAZUD_WINEPREFIX, default $HOME/.cache/razud32-wine) and is made on
# first use.
prefix=${RAZUD_WINEPREFIX:-${HOME:-/tmp}/.cache/razud32-wine}
mkdir -p "$(dirname "$prefix")"
export WINEPREFIX="$prefix" WINEARCH=win32 WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installer prompts, no display.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$prefix/system.reg" ]; then
  # One prefix per machine; a lock keeps parallel first runs from making it twice.
  (flock 9; [ -f "$prefix/system.reg" ] || wineboot -i >/dev/null 2>&1; wineserver -w) 9>"$prefix.lock"
fi
exec wine "$@"
