#!/usr/bin/env bash
# Loads large real-data shapefiles into the source cache and converts the same
# files with `ogr2ogr -f GPKG`, and prints time and peak memory side by side.
# Inputs: 1,000,188 points (the Natural Earth cities of python3-geopandas,
# 4116 scaled copies) and 201,710 polygons (the GSHHS lakes of
# python-cartopy-data, 46 scaled copies), plus quarter-size cuts of both to
# show that memory stays flat; and the 171,075 GeoNames places and 63,061
# coastline polygons of the npm test data.
# They are built once with ogr2ogr and kept in /tmp/tessary-bench-inputs.
set -euo pipefail
build="${TESSARY_BUILD_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build}"
bench="$build/bench/bin/bench_source_load"
[ -x "$bench" ] || { echo "missing $bench (build the benchmarks first)" >&2; exit 1; }
. "$(dirname "${BASH_SOURCE[0]}")/../common/inputs.sh"
require_inputs "$cities" "$lakes"
geonames_points
coastline_polygons

copies "$cities" naturalearth_cities 4116 "$inputs/points.shp"
copies "$cities" naturalearth_cities 1029 "$inputs/points-quarter.shp"
copies "$lakes" GSHHS_l_L2 46 "$inputs/polygons.shp"
copies "$lakes" GSHHS_l_L2 12 "$inputs/polygons-quarter.shp"
# The lakes come without a .prj; they are WGS 84 longitude/latitude.
for f in polygons polygons-quarter; do
  [ -f "$inputs/$f.prj" ] || cp "${cities%.shp}.prj" "$inputs/$f.prj"
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
printf '%-16s %10s %12s %12s %7s %14s %14s\n' input rows tessary_s ogr2ogr_s ratio tessary_peak_mb ogr2ogr_peak_mb
for input in "$inputs/points-quarter.shp" "$inputs/points.shp" "$inputs/polygons-quarter.shp" \
  "$inputs/polygons.shp" "$geonames" "$coastline"; do
  name=$(basename "$input" .shp)
  sync
  line=$("$bench" "$input")
  rows=$(awk '{print $2}' <<<"$line")
  ours=$(awk '{print $4}' <<<"$line")
  our_peak=$(awk '{print $6}' <<<"$line")
  rm -f "$work/out.gpkg"
  /usr/bin/time -f "%e %M" -o "$work/time" ogr2ogr -q -f GPKG "$work/out.gpkg" "$input" 2>/dev/null
  theirs=$(awk '{print $1}' "$work/time")
  their_peak=$(awk '{printf "%.1f", $2 / 1024}' "$work/time")
  ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
  printf '%-16s %10s %12s %12s %7s %14s %14s\n' "$name" "$rows" "$ours" "$theirs" "$ratio" "$our_peak" "$their_peak"
done
echo "targets: ratio <= 1.30; peak memory flat in input size and under 300 MB;"
echo "geonames and coastline: ratio <= 1.00, peak memory <= ogr2ogr's + 10%"
