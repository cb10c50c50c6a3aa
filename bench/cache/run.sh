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
# Each input is loaded by the benchmark program and converted by ogr2ogr in
# turns, both timed as whole processes; "load_s" is the load's own time as the
# program reports it. GeoNames and the coastline, whose targets compare with
# the peer, take five pairs (median and worst pair); the others one.
printf '%-16s %10s %8s %10s %10s %7s %7s %10s %10s\n' input rows load_s tessary_s ogr2ogr_s ratio worst \
  tess_mb ogr_mb
for input in "$inputs/points-quarter.shp" "$inputs/points.shp" "$inputs/polygons-quarter.shp" \
  "$inputs/polygons.shp" "$geonames" "$coastline"; do
  name=$(basename "$input" .shp)
  pairs=1
  [ "$input" = "$geonames" ] || [ "$input" = "$coastline" ] && pairs=5
  loads=() ours=() theirs=() ratios=() our_peaks=() their_peaks=()
  for _ in $(seq "$pairs"); do
    sync
    line=$(/usr/bin/time -f "%e %M" -o "$work/ours" "$bench" "$input")
    rows=$(awk '{print $2}' <<<"$line")
    loads+=("$(awk '{print $4}' <<<"$line")")
    ours+=("$(awk '{print $1}' "$work/ours")")
    our_peaks+=("$(awk '{printf "%.1f", $2 / 1024}' "$work/ours")")
    rm -f "$work/out.gpkg"
    sync
    /usr/bin/time -f "%e %M" -o "$work/theirs" ogr2ogr -q -f GPKG "$work/out.gpkg" "$input" 2>/dev/null
    theirs+=("$(awk '{print $1}' "$work/theirs")")
    their_peaks+=("$(awk '{printf "%.1f", $2 / 1024}' "$work/theirs")")
    ratios+=("$(awk -v a="${ours[-1]}" -v b="${theirs[-1]}" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')")
  done
  median() { printf '%s\n' "$@" | sort -g | sed -n "$(( ($# + 1) / 2 ))p"; }
  printf '%-16s %10s %8s %10s %10s %7s %7s %10s %10s\n' "$name" "$rows" "$(median "${loads[@]}")" \
    "$(median "${ours[@]}")" "$(median "${theirs[@]}")" "$(median "${ratios[@]}")" \
    "$(printf '%s\n' "${ratios[@]}" | sort -g | tail -1)" "$(median "${our_peaks[@]}")" "$(median "${their_peaks[@]}")"
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "targets (whole-process ratio): <= 1.30; peak memory flat in input size and under 300 MB;"
echo "geonames <= 1.00 and coastline <= 0.90 in every pair, peak memory <= ogr2ogr's + 10%"
