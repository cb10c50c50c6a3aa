#!/usr/bin/env bash
# The attribute table over 1,000,188 points (the Natural Earth cities, 4116
# copies, as bench/query/run.sh builds them) loaded as a source, under Xvfb:
# pages of 1000 rows sorted by name and filtered by a condition from the
# request to the page on show, beside ogrinfo with the same ORDER BY or WHERE
# and LIMIT 1000 on the same GeoPackage (medians of five runs for both);
# then, offscreen and timed from C++ (the QML runner's 1 ms poll walks the
# item tree on the GUI thread it measures), the sort and the condition
# through its dialog from the request to the page on screen, and the GUI
# thread's stalls while a page scrolls, pages turn,
# the last and random pages show, a column is resized, a drag selection
# scrolls the list by itself, a find reads pages to its hit, and a drawn layer
# of 100,000 features is searched (bench_attributetablestalls), with the row
# delegates that exist.
set -euo pipefail
build="${TESSARY_BUILD_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build}"
runner="$build/tests/bin/tessary-qmltest"
[ -x "$runner" ] || { echo "missing $runner (build tessary-qmltest first)" >&2; exit 1; }
cities=/usr/lib/python3/dist-packages/geopandas/datasets/naturalearth_cities/naturalearth_cities.shp
[ -f "$cities" ] || { echo "missing $cities (tools/packages/query.txt)" >&2; exit 1; }

inputs=/tmp/tessary-bench-inputs
mkdir -p "$inputs"
gpkg="$inputs/query-points.gpkg"
if [ ! -f "$gpkg" ]; then
  ogr2ogr -q -f GPKG "$gpkg.tmp.gpkg" "$cities" -nln points -dialect SQLite -sql \
    "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i<4115) SELECT s.*, n.i AS copy FROM naturalearth_cities s, n"
  mv "$gpkg.tmp.gpkg" "$gpkg"
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
sed "s#@POINTS@#$gpkg#" "$(dirname "${BASH_SOURCE[0]}")/bench_attributetable.qml" > "$work/bench_attributetable.qml"

median_ms() { # <command...>: median wall-clock milliseconds of five runs
  local runs=() start end
  for _ in 1 2 3 4 5; do
    start=$(date +%s%N)
    "$@" > /dev/null 2>&1
    end=$(date +%s%N)
    runs+=($(((end - start) / 1000000)))
  done
  printf '%s\n' "${runs[@]}" | sort -n | sed -n 3p
}

TESSARY_SOURCE_CACHE="$work/cache" TESSARY_PROJECT_HOME="$work/projects" LC_ALL=C.UTF-8 QT_QUICK_BACKEND=software \
  xvfb-run -a -s "-screen 0 1600x1000x24" "$runner" -platform xcb -input "$work/bench_attributetable.qml" 2>&1 \
  | sed -n 's/^.*qml: bench /bench /p; s/^QINFO.*bench /bench /p' | sort -u
sort_gdal=$(median_ms ogrinfo -ro -q -sql "SELECT * FROM points ORDER BY name LIMIT 1000" "$gpkg")
cond_gdal=$(median_ms ogrinfo -ro -q -sql "SELECT * FROM points WHERE copy >= 2000 AND name >= 'S' LIMIT 1000" "$gpkg")
printf 'ogrinfo sort-name %s ms; condition %s ms\n' "$sort_gdal" "$cond_gdal"
echo "load: $(uptime)"
stalls="$build/bench/bin/bench_attributetablestalls"
if [ -x "$stalls" ]; then
  TESSARY_SOURCE_CACHE="$work/cache" TESSARY_PROJECT_HOME="$work/projects" LC_ALL=C.UTF-8 QT_QPA_PLATFORM=offscreen \
    QT_QUICK_BACKEND=software "$stalls" "$gpkg" 2>&1 | grep -v '^qt\.\|XDG_RUNTIME_DIR'
else
  echo "missing $stalls (build the benchmarks first)" >&2
fi
echo "targets: sort and condition on show <= 1.0 x ogrinfo; only visible delegates; no GUI stall over 16 ms"
