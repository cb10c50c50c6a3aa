#!/usr/bin/env bash
# Reads and queries over a source cache of 1,000,188 points (the Natural Earth
# cities of python3-geopandas, 4116 copies, written once by ogr2ogr to a
# GeoPackage in /tmp/tessary-bench-inputs) beside ogrinfo on the same
# GeoPackage: a 100-row page at offset 900,000, and an attribute condition
# over every row (ogrinfo with the GeoPackage's own SQL, the SQLite dialect
# and OGR SQL). Times are milliseconds (medians of five runs for ours; one
# run of ogrinfo, which also starts a process).
set -euo pipefail
build="${TESSARY_BUILD_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build}"
bench="$build/bench/bin/bench_source_query"
[ -x "$bench" ] || { echo "missing $bench (build the benchmarks first)" >&2; exit 1; }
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
condition="[copy] >= 2000 AND [name] >= 'S'"
where="copy >= 2000 AND name >= 'S'"

ms() { # <command...>: wall-clock milliseconds of one run
  local start end
  start=$(date +%s%N)
  "$@" > "$work/out" 2>/dev/null
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}

out=$("$bench" "$gpkg" "$work/cache" "$condition")
ours() { awk -v k="$1" '$1 == k { print $2 }' <<<"$out"; }
rows=$(awk '$1 == "load" { sub("rows=", "", $3); print $3 }' <<<"$out")
matched=$(awk '$1 == "condition" { sub("matched=", "", $3); print $3 }' <<<"$out")

page_gdal=$(ms ogrinfo -ro -q -sql "SELECT * FROM points LIMIT 100 OFFSET 900000" "$gpkg")
cond_gdal=$(ms ogrinfo -ro -q -sql "SELECT COUNT(*) FROM points WHERE $where" "$gpkg")
gdal_matched=$(ogrinfo -ro -q -sql "SELECT COUNT(*) AS n FROM points WHERE $where" "$gpkg" | awk -F' = ' '/n \(/ { print $2 }')
cond_ogrsql=$(ms ogrinfo -ro -q -dialect OGRSQL -sql "SELECT COUNT(*) FROM points WHERE $where" "$gpkg")
cond_sqlite=$(ms ogrinfo -ro -q -dialect SQLite -sql "SELECT COUNT(*) FROM points WHERE $where" "$gpkg")

printf 'rows %s; cache load %s ms (first run builds the cache)\n' "$rows" "$(ours load)"
printf '%-34s %12s %12s\n' measurement tessary_ms ogrinfo_ms
printf '%-34s %12s %12s\n' "page 100 @ 900000" "$(ours page)" "$page_gdal"
printf '%-34s %12s %12s\n' "table page 100 @ 900000" "$(ours tablepage)" "-"
printf '%-34s %12s %12s\n' "page 100 @ 900000, 2100 edits" "$(ours editedpage)" "-"
printf '%-34s %12s %12s\n' "condition, all rows (GPKG SQL)" "$(ours condition)" "$cond_gdal"
printf '%-34s %12s %12s\n' "condition, all rows (SQLite)" "$(ours condition)" "$cond_sqlite"
printf '%-34s %12s %12s\n' "condition, all rows (OGR SQL)" "$(ours condition)" "$cond_ogrsql"
printf 'matched rows: tessary %s, ogrinfo %s\n' "$matched" "$gdal_matched"
echo "targets: page under 20 ms; condition no slower than ogrinfo"
