#!/usr/bin/env bash
# The splitter drag of the map page in the real program under Xvfb: frame
# times during 2 seconds of dragging, which writes the layout on every move.
# Target: frame time p95 under 16 ms. Beside it, at the same pace, a baseline
# of frames that change almost nothing shows what the machine's load and the
# render loop cost alone. No outside tool does the same.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../common/inputs.sh"
built_bench bench_splitter_drag

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for backend in opengl software; do
  echo "scene graph: $backend"
  env $([ "$backend" = software ] && echo QT_QUICK_BACKEND=software) \
    TESSARY_CONFIG_HOME="$work/config-$backend" TESSARY_PROJECT_HOME="$work/projects" QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 1920x1080x24" "$bench"
done
