#!/usr/bin/env bash
# Symbol rendering, labels and the symbol library's save: markers per second
# on one thread (basic, image with a warm picture cache, an adwaita SVG icon),
# the 177 Natural Earth countries filled at 1920 x 1080 for each fill kind,
# layoutLabel and renderLabelImage medians over the country names (14 pt,
# 2 px halo, ratio 2), 10,000 labels on four workers beside a 16 ms GUI
# timer, and the median save of one symbol into a library of 2000.
set -euo pipefail
build="${TESSARY_BUILD_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build}"
bench="$build/bench/bin/bench_styles"
[ -x "$bench" ] || { echo "missing $bench (build the benchmarks first)" >&2; exit 1; }
countries=/usr/lib/python3/dist-packages/geopandas/datasets/naturalearth_lowres/naturalearth_lowres.shp
icon=/usr/share/icons/Adwaita/scalable/places/user-home-symbolic.svg
[ -f "$countries" ] || { echo "missing $countries (tools/packages/cache.txt)" >&2; exit 1; }
[ -f "$icon" ] || icon=$(find /usr/share/icons/Adwaita -name '*.svg' | head -1)
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
ogr2ogr -f GeoJSON "$work/countries.geojson" "$countries"
QT_QPA_PLATFORM=offscreen "$bench" "$work/countries.geojson" "$icon"
echo "targets: basic markers >= 30000/s, image and SVG markers >= 20000/s, countries < 50 ms per fill kind,"
echo "         layoutLabel <= 0.3 ms, renderLabelImage <= 2 ms, 10000 labels < 6 s with the timer late by at most 16 ms,"
echo "         symbol save into 2000 <= 100 ms"
