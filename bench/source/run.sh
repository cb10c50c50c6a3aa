#!/usr/bin/env bash
# Attribute pages and map picks on 1,000,188 cached points (the Natural Earth
# cities of python3-geopandas, 4116 scaled copies, the input of the cache
# benchmark, built once with ogr2ogr into /tmp/tessary-bench-inputs-v3)
# through the document's requests: median time to the answer of each and the
# longest stall of the GUI event loop meanwhile.
# Then a GeoPackage whose writer was killed with about 150 MB of commits in
# its write-ahead log (300,000 of those points, every row rewritten until the
# log is that large), beside the same content checkpointed into a plain file:
# a load from the cache, a cold load and the reading for 坐标转换, each a
# whole process, the two files in turns. `run.sh wal` runs these rows alone.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../common/inputs.sh"
million_points

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
if [ "${1:-}" != wal ]; then
  built_bench bench_source_requests
  "$bench" "$points" "$work/cache"
fi

built_bench bench_walsource
wal_inputs="$inputs/wal-150mb"
if [ ! -f "$wal_inputs/plain/points.gpkg" ]; then
  rm -rf "$wal_inputs" && mkdir -p "$wal_inputs/killed" "$wal_inputs/plain"
  ogr2ogr -q -f GPKG "$wal_inputs/base.gpkg" "$points" -nln points -limit 300000 -lco SPATIAL_INDEX=NO
  sqlite3 "$wal_inputs/base.gpkg" "PRAGMA journal_mode=WAL;" > /dev/null
  cp "$wal_inputs/base.gpkg" "$wal_inputs/killed/points.gpkg"
  # Each rewrite of every row is a commit of its own; the writer dies
  # (SIGKILL) before any checkpoint.
  python3 - "$wal_inputs/killed/points.gpkg" <<'PY' || [ $? -eq 137 ]
import os, signal, sqlite3, sys
db = sqlite3.connect(sys.argv[1], isolation_level=None)
db.execute("PRAGMA wal_autocheckpoint=0")
while not os.path.exists(sys.argv[1] + "-wal") or os.path.getsize(sys.argv[1] + "-wal") < 150 * 1024 * 1024:
    db.execute("UPDATE points SET copy = copy + 1")
os.kill(os.getpid(), signal.SIGKILL)
PY
  rm -f "$wal_inputs/base.gpkg"
  cp "$wal_inputs/killed/points.gpkg" "$wal_inputs/killed/points.gpkg-wal" "$wal_inputs/plain/"
  sqlite3 "$wal_inputs/plain/points.gpkg" "PRAGMA journal_mode=DELETE;" > /dev/null
fi
killed="$wal_inputs/killed/points.gpkg"
plain="$wal_inputs/plain/points.gpkg"
echo "log: $(stat -c %s "$killed-wal") bytes; $(uptime)"

# A fresh copy of the killed writer's files for each run that opens them: a
# read that checkpoints the log would otherwise leave the next run a plain
# file. Times are kept, so that a copy has the key of the file.
fresh() { # <from folder> <to folder>
  rm -rf "$2" && mkdir -p "$2" && cp -p "$1"/points.gpkg* "$2"/
}
timed() { # <command...>: "wall cpu" seconds of one whole run
  /usr/bin/time -f "%e %U %S" -o "$work/time.txt" "$@" > "$work/out.txt" || { cat "$work/out.txt" >&2; exit 1; }
  awk '{ printf "%s %.2f\n", $1, $2 + $3 }' "$work/time.txt"
}
median() { printf '%s\n' "$@" | sort -g | sed -n 3p; }
row() { # <label> <mode>: five runs of each file in turns
  local walls_w=() walls_p=() diffs=()
  for _ in 1 2 3 4 5; do
    for which in wal plain; do
      local file="$work/$which/points.gpkg" cache="$work/cache-$which" wall cpu
      if [ "$2" = hit ]; then
        file="$work/hit-$which/points.gpkg"
        read -r wall cpu < <(timed "$bench" load "$file" "$cache")
      else
        fresh "$(dirname "$([ $which = wal ] && echo "$killed" || echo "$plain")")" "$work/$which"
        rm -rf "$cache"
        if [ "$2" = cold ]; then
          read -r wall cpu < <(timed "$bench" load "$file" "$cache")
        else
          read -r wall cpu < <(timed "$bench" inspect "$file")
        fi
      fi
      if [ $which = wal ]; then walls_w+=("$wall"); else walls_p+=("$wall"); fi
    done
    diffs+=("$(awk -v a="${walls_w[-1]}" -v b="${walls_p[-1]}" 'BEGIN { printf "%+.3f", a - b }')")
  done
  echo "$1, whole process: with the log $(median "${walls_w[@]}") s, plain file $(median "${walls_p[@]}") s," \
    "difference $(median "${diffs[@]}") s (medians of 5 in turns, the difference pair by pair)"
}
# The cache-hit rows read one set of files throughout: its entry is made once.
fresh "$(dirname "$killed")" "$work/hit-wal"
fresh "$(dirname "$plain")" "$work/hit-plain"
"$bench" load "$work/hit-wal/points.gpkg" "$work/cache-wal" > /dev/null
"$bench" load "$work/hit-plain/points.gpkg" "$work/cache-plain" > /dev/null
# A reader that checkpoints the log (as this program's reads once did) left
# the files changed: the killed writer's, with their times, key as before.
[ -f "$work/hit-wal/points.gpkg-wal" ] || fresh "$(dirname "$killed")" "$work/hit-wal"
row "load from the cache" hit
row "cold load" cold
row "reading for 坐标转换" inspect
