#!/usr/bin/env bash
# The spatial page's ribbon, docks and dialogs in a real window under Xvfb:
# how often the load buttons' enabled bindings run during a million-point
# load (target: at most 3), the GUI thread's longest stall on a ribbon tab
# switch and during a panel drag (target: 16 ms), and the time to the first
# frame of the about dialog (100 ms the first time, 16 ms afterwards) and of
# the paste dialog over 1,000 layers (100 ms). No outside tool does the same.
# The threaded render loop draws off the GUI thread, so the stalls are the
# GUI thread's own work; a stall is counted in that thread's processor time.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../common/inputs.sh"
built_bench bench_workbench
million_points

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
TESSARY_CONFIG_HOME="$work/config" TESSARY_PROJECT_HOME="$work/projects" TESSARY_SOURCE_CACHE="$work/cache" \
  QSG_RENDER_LOOP="${QSG_RENDER_LOOP:-threaded}" QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1920x1080x24" "$bench" "$points"
