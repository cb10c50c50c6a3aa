#!/usr/bin/env bash
# The style editors' speed on the Natural Earth cities (python3-geopandas):
# a label keystroke (setValue and three preview reads), a cached preview
# read, beginSelection and applyTarget on 500 mixed features, setValue on a
# 16-layer symbol, styleInputPlan, 100 preview cards polished and polished
# again after groupsChanged, and loadImage of an 8 MiB JPEG (ImageMagick).
set -euo pipefail
build="${TESSARY_BUILD_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build}"
bench="$build/bench/bin/bench_styleeditors"
[ -x "$bench" ] || { echo "missing $bench (build the benchmarks first)" >&2; exit 1; }
cities=/usr/lib/python3/dist-packages/geopandas/datasets/naturalearth_cities/naturalearth_cities.shp
[ -f "$cities" ] || { echo "missing $cities (tools/packages/styles.txt)" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
ogr2ogr -f GeoJSON "$work/cities.geojson" "$cities"
# Noise does not compress: 3400 x 2800 pixels at quality 96 is just under 8 MiB.
convert -seed 7 -size 3400x2800 xc:gray +noise Random -quality 96 "$work/photo.jpg"
QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software "$bench" "$work/cities.geojson" "$work/photo.jpg"
echo "targets: label keystroke <= 16 ms, cached preview < 0.1 ms, beginSelection and applyTarget on 500 <= 100 ms,"
echo "         setValue on 16 layers <= 2 ms, styleInputPlan <= 16 ms, 100 cards <= 50 ms and <= 16 ms after groupsChanged"
