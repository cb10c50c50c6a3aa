#!/usr/bin/env bash
# The symbol manager with 2,000 symbols in a real window under Xvfb: the
# manager's opening (first and later), a page turn, a search keystroke and a
# group click with the number of cards they create, one move of a 16-layer
# drag and of a colour picker drag, and one sidebar slider step on a
# selection of 500 Natural Earth cities (the pane's work, without the host's
# write). Each figure is the GUI thread's time up to the finished polish.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../common/inputs.sh"
built_bench bench_symbolmanager
require_inputs "$cities"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
ogr2ogr -f GeoJSON "$work/cities.geojson" "$cities"
TESSARY_CONFIG_HOME="$work/config" TESSARY_PROJECT_HOME="$work/projects" TESSARY_SOURCE_CACHE="$work/cache" \
  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1920x1080x24" "$bench" "$work/cities.geojson"
echo "targets: open <= 300 ms the first time and <= 100 ms after; page turn, search keystroke, group click <= 16 ms"
echo "         with only visible cards created; drag move and picker move <= 16 ms; sidebar slider step <= 16 ms"
