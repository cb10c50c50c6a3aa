#!/usr/bin/env bash
# The source tile scene over the 1,000,188 points of million_points, the
# 171,075 GeoNames places and the 63,061 coastline polygons of the npm test
# data: first frames of the world view and of zoom 5 over
# East Asia, cold and again from the tile file after a restart, beside
# gdal_rasterize of the same extent and size as the reference; then a pan over
# 5,000 distinct tiles with the cache and file bounds.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../common/inputs.sh"
built_bench bench_sourcetiles
million_points
geonames_points
coastline_polygons

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The -te of a 1920 x 1080 view centred on <longitude> <latitude> at <zoom>.
extent() {
  python3 - "$@" <<'PY'
import math, sys
lon, lat, zoom = map(float, sys.argv[1:4])
c = 40075016.68557849
x = lon / 360 + 0.5
y = 0.5 - math.log(math.tan(math.pi / 4 + math.radians(lat) / 2)) / (2 * math.pi)
s = 2 ** zoom * 256
w, h = 1920 / s, 1080 / s
print((x - w / 2 - 0.5) * c, (0.5 - y - h / 2) * c, (x + w / 2 - 0.5) * c, (0.5 - y + h / 2) * c)
PY
}

reference() { # <file> <layer>: gdal_rasterize of the two views, 1920 x 1080
  ogr2ogr -q -t_srs EPSG:3857 "$work/ref.gpkg" "$1" -nln ref
  local start end view
  for view in "0 20 3 world" "115 32 5 zoom5"; do
    set -- $view
    start=$(date +%s%N)
    /usr/bin/time -f "%U %S" -o "$work/cpu" \
      gdal_rasterize -q -burn 255 -ot Byte -ts 1920 1080 -te $(extent "$1" "$2" "$3") -l ref "$work/ref.gpkg" "$work/$4.tif"
    end=$(date +%s%N)
    echo "gdal_rasterize $4 view: $(( (end - start) / 1000000 )) ms, CPU $(awk '{printf "%.0f", ($1 + $2) * 1000}' "$work/cpu") ms"
  done
  rm -f "$work/ref.gpkg"
}

echo "== 1,000,188 points, threshold above the count"
reference "$points" points
"$bench" "$points" "$work/cache-a" --threshold 2000000
echo "-- restart, from the tile file"
"$bench" "$points" "$work/cache-a" --threshold 2000000
echo "== 1,000,188 points, default threshold"
"$bench" "$points" "$work/cache-b" --pan 5000

echo "== 171,075 GeoNames places, default threshold (overview sample)"
reference "$geonames" geonames
"$bench" "$geonames" "$work/cache-g"
echo "== 171,075 GeoNames places, threshold above the count (every point)"
"$bench" "$geonames" "$work/cache-h" --threshold 200000
echo "-- restart, from the tile file"
"$bench" "$geonames" "$work/cache-h" --threshold 200000

echo "== 63,061 coastline polygons"
reference "$coastline" coastline
"$bench" "$coastline" "$work/cache-c"
echo "-- restart, from the tile file"
"$bench" "$coastline" "$work/cache-c"
echo "targets: every first frame of the world view <= gdal_rasterize of the same view"
