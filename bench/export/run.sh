#!/usr/bin/env bash
# The export writers against ogr2ogr on 1,000,188 points (the Natural Earth
# cities of python3-geopandas, 4116 scaled copies, built once with ogr2ogr
# into /tmp/tessary-bench-inputs-v3). bench_export loads the points into a
# source cache once and writes the whole layer as CSV, Shapefile, GeoPackage
# and the PostGIS script, then converts the shapefile to a GeoPackage in
# EPSG:3857; ogr2ogr then writes the same files from the same shapefile.
# Prints wall seconds and memory side by side: for bench_export the growth of
# the process's peak resident size during each export (the cache already
# loaded), for ogr2ogr the peak resident size of its whole process.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../common/inputs.sh"
built_bench bench_export
[ -x /usr/bin/time ] || { echo "missing /usr/bin/time (package time)" >&2; exit 1; }
million_points

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tessary" "$work/ogr"
"$bench" "$points" "$work/tessary" | tee "$work/tessary.txt"
rm -rf "$work/tessary"

ogr() { # <label> <ogr2ogr arguments>...
  local label="$1"
  shift
  /usr/bin/time -f "%e s %M KB" -o "$work/time.txt" ogr2ogr "$@"
  echo "$label $(cat "$work/time.txt")" | tee -a "$work/ogr.txt"
}
ogr csv -f CSV "$work/ogr/points.csv" "$points"
ogr shp -f "ESRI Shapefile" "$work/ogr/points.shp" "$points"
ogr gpkg -f GPKG "$work/ogr/points.gpkg" "$points"
ogr sql --config PG_USE_COPY NO -f PGDump "$work/ogr/points.sql" "$points"
ogr convert-gpkg-3857 -t_srs EPSG:3857 -f GPKG "$work/ogr/points-3857.gpkg" "$points"

echo
awk '
  FNR == NR {
    if ($1 != "load") { rows[$1] = $5; sec[$1] = $7; peak[$1] = $9; hwm[$1] = $15 }
    next
  }
  { osec[$1] = $2; okb[$1] = $4 }
  END {
    printf "%-18s %9s %11s %12s %10s %11s %12s\n", "run", "rows", "tessary s", "peak+ MB", "hwm MB", "ogr2ogr s", "ogr2ogr MB"
    n = split("csv shp gpkg sql convert-gpkg-3857", order, " ")
    for (i = 1; i <= n; i++) {
      k = order[i]
      printf "%-18s %9s %11s %12s %10s %11s %12.1f\n", k, rows[k], sec[k], peak[k], hwm[k], osec[k], okb[k] / 1024
    }
  }' "$work/tessary.txt" "$work/ogr.txt"
