#!/usr/bin/env bash
# PostgreSQL plain-SQL dumps of the million-point input (COPY and --inserts
# forms) loaded through the load job's reader, against a psql restore of the
# same dump plus ogr2ogr -f GPKG from the restored table; peak memory of each
# from /usr/bin/time, and the same at 100,000 rows to see that memory stays
# flat; then a second open of the dump (its hash pass).
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../common/inputs.sh"
built_bench bench_sqldump
million_points

work="$(mktemp -d)"
now() { date +%s%N; }
ms() { echo $(( ($2 - $1) / 1000000 )); }
cluster_script="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../tests/support" && pwd)/postgis-cluster.sh"
cluster="$(mktemp -u /tmp/tessary-bench-pg.XXXXXX)"
"$cluster_script" start "$cluster" >/dev/null
trap '"$cluster_script" stop "$cluster" >/dev/null; rm -rf "$work"' EXIT
port="$(cat "$cluster/port")"
pg() { psql -h "$cluster" -p "$port" -U postgres -qAt -v ON_ERROR_STOP=1 "$@"; }

for rows in 100000 1000000; do
  pg -d postgres -c "DROP DATABASE IF EXISTS src" -c "CREATE DATABASE src" >/dev/null
  pg -d src -c "CREATE EXTENSION postgis" >/dev/null
  ogr2ogr -q -f PostgreSQL "PG:host=$cluster port=$port dbname=src user=postgres" "$points" -nln points \
    -lco PRECISION=NO --config PG_USE_COPY YES -limit "$rows"
  for form in copy inserts; do
    dump="$work/points-$rows-$form.sql"
    extra=(); [ "$form" = inserts ] && extra=(--inserts)
    pg_dump -h "$cluster" -p "$port" -U postgres "${extra[@]}" -f "$dump" src
    echo "== $rows rows, $form form, $(( $(stat -c %s "$dump") / 1048576 )) MiB"
    /usr/bin/time -f "import peak %M KiB" "$bench" load "$dump" points "$work/cache"
    "$bench" reopen "$dump" points "$work/cache"
    pg -d postgres -c "DROP DATABASE IF EXISTS restored" -c "CREATE DATABASE restored" >/dev/null
    t0=$(now)
    /usr/bin/time -f "psql restore peak %M KiB" psql -h "$cluster" -p "$port" -U postgres -q -d restored \
      -f "$dump" >/dev/null
    t1=$(now)
    /usr/bin/time -f "ogr2ogr peak %M KiB" ogr2ogr -q -f GPKG "$work/restored.gpkg" \
      "PG:host=$cluster port=$port dbname=restored user=postgres" points
    t2=$(now)
    echo "psql restore $(ms "$t0" "$t1") ms + ogr2ogr -f GPKG $(ms "$t1" "$t2") ms = $(ms "$t0" "$t2") ms"
    rm -rf "$work/cache" "$work/restored.gpkg"
  done
done
