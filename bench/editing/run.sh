#!/usr/bin/env bash
# Drawing and feature editing over the 1,000,188 points of the source
# benchmarks (the Natural Earth cities of python3-geopandas, 4116 scaled
# copies, built once with ogr2ogr into /tmp/tessary-bench-inputs-v3):
# - the snapper on an offscreen map canvas, over 100,000 lines held in the
#   document and over the points as a source layer: updateAt and the
#   candidate job;
# - the move of about 100,000 region-selected points, start to commit, beside
#   `ogr2ogr -dialect SQLite -sql "SELECT ShiftCoords(...)"` on the rows of the
#   same square written to a shapefile.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../common/inputs.sh"
built_bench bench_snapper
snapper="$bench"
built_bench bench_move
million_points

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"

echo "== snapper, 100,000 lines in the document"
"$snapper" memory
echo "== snapper, $points as a source layer"
"$snapper" source "$points" "$work/cache"

echo "== move of a region selection"
"$bench" "$points" "$work/cache" | tee "$work/move"
read -r west south east north < <(awk '/^box:/ {print $2, $3, $4, $5}' "$work/move")
ours=$(awk '/^move:/ {print $3}' "$work/move")
layer=$(basename "$points" .shp)
start=$(date +%s%N)
/usr/bin/time -f "%M" -o "$work/peak" ogr2ogr -q -f "ESRI Shapefile" "$work/moved.shp" "$points" -dialect SQLite -sql \
  "SELECT ShiftCoords(geometry, 4.5, -1.0) AS geometry, * FROM \"$layer\"
   WHERE MbrIntersects(geometry, BuildMbr($west, $south, $east, $north))" 2>/dev/null
theirs=$((($(date +%s%N) - start) / 1000000))
rows=$(ogrinfo -ro -so "$work/moved.shp" moved | awk '/Feature Count/ {print $3}')
printf '%-10s %10s %12s %12s %16s\n' rows tessary_ms ogr2ogr_ms ratio ogr2ogr_peak_mb
printf '%-10s %10s %12s %12s %16s\n' "$rows" "$ours" "$theirs" \
  "$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')" \
  "$(awk '{printf "%.1f", $1 / 1024}' "$work/peak")"
echo "target: tessary_ms <= ogr2ogr_ms"
