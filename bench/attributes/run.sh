#!/usr/bin/env bash
# The attribute commands at scale. In memory: an update of 100,000 items and a
# fields.apply over 100,000 features (time and longest event-loop stall).
# Source-backed: fill, fillWhere and randomize of the "name" field over the
# 1,000,188 cached points (the Natural Earth cities of python3-geopandas, 4116
# scaled copies) and over their first 250,000, from the command to the
# committed attach (median of three), beside ogr2ogr writing the same rows with
# the value and ogrinfo updating a GeoPackage copy. The rows fillWhere wrote
# and the values a replace (selectedOnly) changed on a region selection of
# 100,000 rows are checked against ogrinfo's counts of the same conditions on
# the input and on the exported layer; a mismatch fails the run.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../common/inputs.sh"
built_bench bench_attribute_commands
million_points

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$bench" memory

quarter="$inputs/points-250k.shp"
[ -f "$quarter" ] || ogr2ogr -q "$quarter" "$points" -where "copy < 1029"
# Rows of an ogrinfo SQLite-dialect count: count <file> <layer> <condition>.
count() {
  ogrinfo -ro -q -dialect SQLite -sql "SELECT COUNT(*) AS n FROM \"$2\" WHERE $3" "$1" | sed -n 's/^ *n (Integer) = //p'
}
# Checks that two counts agree; a mismatch fails the run.
agree() { # <what> <ours> <theirs>
  if [ "$2" = "$3" ]; then echo "check $1: $2 = $3 (met)"; else echo "check $1: $2 != $3 (NOT MET)"; failed=1; fi
}
failed=0
# Per input: fillWhere's condition splits the copies in half; the replace runs
# on a region selection of 100,000 rows of the million points only (the
# quarter holds that many only in boxes reaching past the map's latitudes).
for input in "$quarter" "$points"; do
  layer=$(basename "$input" .shp)
  if [ "$input" = "$points" ]; then threshold=2058 select=100000; else threshold=514 select=0; fi
  rows=$(ogrinfo -ro -so -al "$input" | sed -n 's/^Feature Count: //p')
  echo "== $rows rows"
  rm -rf "$work/out-$rows" && mkdir -p "$work/out-$rows"
  "$bench" source "$input" "$work/cache-$rows" "$work/out-$rows" "$threshold" "$select" | tee "$work/log-$rows"
  written=$(sed -n 's/^fillWhere written: //p' "$work/log-$rows")
  agree "fillWhere rows written vs ogrinfo COUNT(*) WHERE copy < $threshold on the input" "$written" "$(count "$input" "$layer" "copy < $threshold")"
  agree "fillWhere's value in the export vs rows written" "$(count "$work/out-$rows/fillwhere.shp" fillwhere "name = 'w'")" "$written"
  agree "fill's value in the export vs the other rows" "$(count "$work/out-$rows/fillwhere.shp" fillwhere "name = 'x'")" "$((rows - written))"
  if [ "$select" -gt 0 ]; then
    read -r west south east north < <(awk '/^box:/ {print $2, $3, $4, $5}' "$work/log-$rows")
    replaced=$(sed -n 's/^replace on the selection: .*values replaced: //p' "$work/log-$rows")
    agree "replace: values replaced vs ogrinfo rows in the box" "$replaced" \
      "$(count "$input" "$layer" "MbrIntersects(geometry, BuildMbr($west, $south, $east, $north))")"
    agree "replace: 'y' in the export vs values replaced" "$(count "$work/out-$rows/replace.shp" replace "name = 'y'")" "$replaced"
    agree "replace: 'x' in the export vs the unselected rows" "$(count "$work/out-$rows/replace.shp" replace "name = 'x'")" "$((rows - replaced))"
  fi
  peer=()
  for run in 1 2 3; do
    rm -f "$work/ogr-$rows.gpkg"
    start=$(date +%s.%N)
    ogr2ogr -q -f GPKG "$work/ogr-$rows.gpkg" "$input" -dialect SQLite -sql "SELECT *, 'x' AS name_x FROM \"$layer\""
    peer+=("$(echo "$(date +%s.%N) - $start" | bc)")
  done
  median=$(printf '%s\n' "${peer[@]}" | sort -n | sed -n 2p)
  echo "ogr2ogr -f GPKG with 'x' AS name: ${peer[*]} s, median $median s"
  for kind in fill fillWhere randomize; do
    ours=$(sed -n "s/^median $kind: \(.*\) s$/\1/p" "$work/log-$rows")
    echo "$kind: median $ours s, $(echo "scale=2; $ours / $median" | bc)x ogr2ogr (target <= 1.2x)"
  done
  ogr2ogr -q -f GPKG "$work/copy-$rows.gpkg" "$input"
  start=$(date +%s.%N)
  ogrinfo -q "$work/copy-$rows.gpkg" -sql "UPDATE \"$layer\" SET name='x'" >/dev/null
  echo "ogrinfo UPDATE … SET name='x' on a GeoPackage copy: $(echo "$(date +%s.%N) - $start" | bc) s"
done
exit $failed
