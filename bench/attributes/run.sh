#!/usr/bin/env bash
# The attribute commands at scale. In memory: an update of 100,000 items and a
# fields.apply over 100,000 features (time and longest event-loop stall).
# Source-backed: fill, fillWhere and randomize of the "name" field over the
# 1,000,188 cached points (the Natural Earth cities of python3-geopandas, 4116
# scaled copies) and over their first 250,000, from the command to the
# committed attach, beside ogr2ogr writing the same rows with the value and
# ogrinfo updating a GeoPackage copy.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../common/inputs.sh"
built_bench bench_attribute_commands
million_points

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$bench" memory

quarter="$inputs/points-250k.shp"
[ -f "$quarter" ] || ogr2ogr -q "$quarter" "$points" -where "copy < 1029"
for input in "$quarter" "$points"; do
  rows=$(ogrinfo -ro -so -al "$input" | sed -n 's/^Feature Count: //p')
  echo "== $rows rows"
  "$bench" source "$input" "$work/cache-$rows"
  echo "ogrinfo rows where copy < 2058 (fillWhere's condition): $(ogrinfo -ro -q -dialect SQLite \
    -sql "SELECT COUNT(*) AS n FROM \"$(basename "$input" .shp)\" WHERE copy < 2058" "$input" | sed -n 's/^ *n (Integer) = //p')"
  start=$(date +%s.%N)
  ogr2ogr -q -f GPKG "$work/ogr-$rows.gpkg" "$input" -dialect SQLite \
    -sql "SELECT *, 'x' AS name_x FROM \"$(basename "$input" .shp)\""
  echo "ogr2ogr -f GPKG with 'x' AS name: $(echo "$(date +%s.%N) - $start" | bc) s"
  ogr2ogr -q -f GPKG "$work/copy-$rows.gpkg" "$input"
  start=$(date +%s.%N)
  ogrinfo -q "$work/copy-$rows.gpkg" -sql "UPDATE \"$(basename "$input" .shp)\" SET name='x'" >/dev/null
  echo "ogrinfo UPDATE … SET name='x' on a GeoPackage copy: $(echo "$(date +%s.%N) - $start" | bc) s"
done
