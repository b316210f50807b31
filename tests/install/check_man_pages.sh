#!/usr/bin/env bash
# The man pages render without warnings, and every command and option that razud and
# razud-host list in their --help output is in them; razud-host.1 also names every [Server]
# setting of the host's README.
#   check_man_pages.sh RAZUD RAZUD_HOST MAN_DIR [HOST_README]
set -euo pipefail
razud=$1 host=$2 mandir=$3
failed=0

render() {  # page -> plain text on stdout; fails on any warning
  local err
  err=$(mktemp)
  MANWIDTH=1000 man -l --warnings=w "$1" 2>"$err" | col -b
  if [ -s "$err" ]; then
    echo "FAIL: $1 renders with warnings:" >&2
    cat "$err" >&2
    rm -f "$err"
    return 1
  fi
  rm -f "$err"
}

# Options of a help text: every -x or --word at the start of a word.
options_of() { grep -oE '(^|[ ,[(|])--?[a-zA-Z][a-zA-Z0-9-]*' | sed -E 's/^[ ,[(|]//' | sort -u; }

rendered=$(mktemp)
trap 'rm -f "$rendered"' EXIT

check_page() {  # page, help text; leaves the rendered page in $rendered
  local page=$1 help=$2 text
  text=$(render "$page") || { failed=1; return; }
  printf '%s\n' "$text" >"$rendered"
  if [ "$(printf '%s\n' "$text" | grep -c .)" -lt 20 ]; then
    echo "FAIL: $page renders to almost nothing" >&2
    failed=1
  fi
  for opt in $(printf '%s\n' "$help" | options_of); do
    if ! grep -qwF -e "$opt" <<<"$text"; then
      echo "FAIL: $page does not mention the option $opt" >&2
      failed=1
    fi
  done
}

# razud: the global help, each command's help, and each command named as a heading of the
# COMMANDS section.
help=$("$razud" --help)
commands=$(printf '%s\n' "$help" | awk '/^Commands:/ {on = 1; next} /^$/ {on = 0} on {print $1}')
[ -n "$commands" ] || { echo "FAIL: no commands in razud --help" >&2; exit 1; }
all=$help
for c in $commands; do all+=$'\n'$("$razud" "$c" --help); done
check_page "$mandir/razud.1" "$all"
for c in $commands; do
  if ! grep -qE "^ +$c( |$)" "$rendered"; then
    echo "FAIL: razud.1 does not describe the command $c" >&2
    failed=1
  fi
done

# razud-host: its help, and every [Server] key that the host's README describes.
check_page "$mandir/razud-host.1" "$("$host" --help)"
if [ -n "${4:-}" ]; then
  keys=$(sed -nE 's/^\| *Server *\| *`([A-Za-z0-9]+)`.*/\1/p' "$4")
  [ -n "$keys" ] || { echo "FAIL: no [Server] keys found in $4" >&2; failed=1; }
  for k in $keys; do
    grep -qw "$k" "$rendered" || { echo "FAIL: razud-host.1 does not name the setting $k" >&2; failed=1; }
  done
fi

[ $failed -eq 0 ] && echo "man pages: ok ($(echo $commands | wc -w) commands)"
exit $failed
