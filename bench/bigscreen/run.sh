#!/usr/bin/env bash
# The big-screen window under Xvfb at 1920 x 1080: a drag of its map (GUI
# stalls, target 16 ms, and the session's camera writes per change), a pick
# of a feature with 256 attributes (16 ms), the business dialog on 100
# records of 256 fields (100 ms), and the layer panel over 10,000 layers
# (rows alive, scroll stalls of 16 ms). No outside tool does the same.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../common/inputs.sh"
built_bench bench_bigscreen

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
echo "load: $(uptime)"
TESSARY_CONFIG_HOME="$work/config" TESSARY_PROJECT_HOME="$work/projects" TESSARY_SOURCE_CACHE="$work/cache" \
  TESSARY_MAP_BASE_URL="http://127.0.0.1:9/" QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1920x1080x24" "$bench"
echo "load: $(uptime)"
