#!/usr/bin/env bash
# The coordinate dialogs: the GUI work of opening the manager, of a click on
# a catalogue system and of each search keystroke (targets 100, 16 and 16
# ms), then 1,000,000 points inside EPSG:4549's area (a grid made once with
# awk and ogr2ogr into /tmp/tessary-bench-inputs-v3) converted to a
# GeoPackage in EPSG:4549 through the conversion dialog, with the longest GUI
# stall meanwhile and the time a cancel takes; beside it the same conversion
# by ogr2ogr -t_srs EPSG:4549 -f GPKG (target: the dialog takes at most as
# long), and cs2cs on the same points as the cost of the transform alone.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../common/inputs.sh"
built_bench bench_coordinates
[ -x /usr/bin/time ] || { echo "missing /usr/bin/time (package time)" >&2; exit 1; }

grid_4549_points

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tessary"
TESSARY_PROJECT_HOME="$work/projects" TESSARY_SOURCE_CACHE="$work/cache" "$bench" "$grid" "$work/tessary"

echo "ogr2ogr -t_srs EPSG:4549 -f GPKG:"
/usr/bin/time -f "  %e s wall, %U s user, %M KB peak" ogr2ogr -f GPKG -t_srs EPSG:4549 "$work/ogr.gpkg" "$grid"
echo "cs2cs EPSG:4326 EPSG:4549 on the same points (the transform alone):"
awk -F, 'NR > 1 { print $3, $2 }' "$inputs/grid-4549/points.csv" > "$work/latlon.txt"
/usr/bin/time -f "  %e s wall, %U s user" cs2cs EPSG:4326 EPSG:4549 < "$work/latlon.txt" > /dev/null
