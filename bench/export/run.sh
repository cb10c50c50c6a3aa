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
# The exports also write the displayed ID and the feature name column ("点 N")
# and a multipoint geometry; ogr2ogr writes the same columns here, so that
# the ratio compares the same rows and values.
same="SELECT CAST(FID AS integer(10)) + 1 AS ID, CONCAT('点 ', CAST(FID + 1 AS character(12))) AS KVR_NAME, name, copy FROM points"
ogr csv-same -f CSV "$work/ogr/same.csv" "$points" -sql "$same" -nln same
ogr shp-same -f "ESRI Shapefile" -lco ENCODING=UTF-8 "$work/ogr/same.shp" "$points" -sql "$same" -nln same
ogr sql-same --config PG_USE_COPY NO -f PGDump -nlt MULTIPOINT "$work/ogr/same.sql" "$points" -sql "$same" -nln same

echo
awk '
  FNR == NR {
    if ($1 != "load") { rows[$1] = $5; sec[$1] = $7; peak[$1] = $9; hwm[$1] = $15 }
    next
  }
  { osec[$1] = $2; okb[$1] = $4 }
  END {
    printf "%-18s %9s %11s %12s %10s %11s %12s %10s %8s\n", "run", "rows", "tessary s", "peak+ MB", "hwm MB", "ogr2ogr s", "ogr2ogr MB", "same s", "ratio"
    n = split("csv shp gpkg sql convert-gpkg-3857", order, " ")
    for (i = 1; i <= n; i++) {
      k = order[i]
      # The ratio is taken to ogr2ogr writing the same columns where it ran.
      base = (k "-same") in osec ? osec[k "-same"] : osec[k]
      printf "%-18s %9s %11s %12s %10s %11s %12.1f %10s %8.2f\n", k, rows[k], sec[k], peak[k], hwm[k], osec[k], okb[k] / 1024, \
        (k "-same") in osec ? osec[k "-same"] : "-", base > 0 ? sec[k] / base : 0
    }
  }' "$work/tessary.txt" "$work/ogr.txt"
