#!/usr/bin/env bash
# Completing features on the map page of the real program under Xvfb, over
# the 1,000,188 points of million_points (the Natural Earth cities of
# python3-geopandas, 4116 scaled copies, built once with ogr2ogr) and 10,000
# drawn polygons: milliseconds from the completing input (point click
# release, polygon Enter, circle's second release) to commandCompleted and
# to the swap of the first frame that shows the new feature, and the frames
# swapped until then (target: within two). First the
# document's create command alone beside the same 10,000 polygons and points.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../common/inputs.sh"
built_bench bench_feature_create
create="$bench"
built_bench bench_drawing_completion
million_points

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
TESSARY_CONFIG_HOME="$work/config" TESSARY_PROJECT_HOME="$work/projects" TESSARY_SOURCE_CACHE="$work/cache" QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 1920x1080x24" "$bench" "$points"

echo "== the create command alone (no window)"
"$create" "$points" "$work/cache"
