#!/usr/bin/env bash
# xvfb-test.sh <command> [<argument>...]
# Runs a test command under an X server of its own. The server picks a free
# display number itself (-displayfd) and tells it once it accepts clients, so
# any number of these can start at the same moment: xvfb-run -a probes lock
# files instead, and two starting together could pick the same display.
set -uo pipefail
work="$(mktemp -d "${TMPDIR:-/tmp}/tessary-xvfb.XXXXXX")"
xvfb=""
child=""
finish() {
  [ -n "$child" ] && kill "$child" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap finish EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" \
  2>"$work/xvfb.log" &
xvfb=$!
number=""
read -r -t 60 number <"$work/display"
if [ -z "$number" ]; then
  echo "Xvfb did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$number"
"$@" &
child=$!
wait "$child"
status=$?
child=""
exit "$status"
