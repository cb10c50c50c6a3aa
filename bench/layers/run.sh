#!/usr/bin/env bash
# The layer panel in a real window under Xvfb over 10,000 layers in 100
# groups: the rows created while a scroll goes from top to bottom (only the
# rows in sight), the GUI thread's longest stall during that scroll (target
# 16 ms), a search keystroke to its frame and a menu opening (16 ms), and the
# name field and create-layer dialogs' first and later opening (300 and
# 100 ms). No outside tool does
# the same.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../common/inputs.sh"
built_bench bench_layerpanel

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
TESSARY_CONFIG_HOME="$work/config" TESSARY_PROJECT_HOME="$work/projects" TESSARY_SOURCE_CACHE="$work/cache" \
  QSG_RENDER_LOOP="${QSG_RENDER_LOOP:-threaded}" QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1920x1080x24" "$bench"
