#!/bin/sh
# Restores the layer panel's PostgreSQL / PostGIS export of the Natural Earth
# cities with psql into a new database of the throwaway cluster, and reads it
# back there: 243 rows, every name, and Tokyo where ogrinfo finds it in the
# original shapefile.
#   restore-sql.sh <cluster dir> <exported .sql> <original .shp>
set -eu
cluster=$1
script=$2
original=$3
fail() { echo "FAIL: $*"; exit 1; }
[ -s "$script" ] || fail "missing $script"
port=$(cat "$cluster/port")
db=layers_restore_$$
sql() { psql -h "$cluster" -p "$port" -U postgres -v ON_ERROR_STOP=1 -qAt "$@"; }
sql -d postgres -c "CREATE DATABASE $db"
trap 'sql -d postgres -c "DROP DATABASE IF EXISTS $db" >/dev/null 2>&1 || true' EXIT
sql -d "$db" -f "$script" >/dev/null || fail "psql could not restore $script"
table=$(sql -d "$db" -c "SELECT f_table_name FROM geometry_columns LIMIT 1")
[ -n "$table" ] || fail "no geometry column after the restore"
n=$(sql -d "$db" -c "SELECT count(*) FROM \"$table\"")
[ "$n" = 243 ] || fail "$n rows, not 243"
srid=$(sql -d "$db" -c "SELECT DISTINCT ST_SRID(geom) FROM \"$table\"")
[ "$srid" = 4326 ] || fail "SRID $srid, not 4326"
# The names as ogrinfo reads them from the original, in any order.
ogrinfo -ro -al -q "$original" | sed -n 's/^  name (String) = //p' | LC_ALL=C sort >"$cluster/names-original.txt"
sql -d "$db" -c "SELECT name FROM \"$table\"" | LC_ALL=C sort >"$cluster/names-restored.txt"
cmp -s "$cluster/names-original.txt" "$cluster/names-restored.txt" || fail "the restored names differ from the original's"
# Tokyo's point, to 1e-6 degrees of what ogrinfo reads.
expected=$(ogrinfo -ro -al -q -where "name = 'Tokyo'" "$original" | sed -n 's/^  POINT (\(.*\))$/\1/p')
[ -n "$expected" ] || fail "ogrinfo found no Tokyo"
restored=$(sql -d "$db" -c "SELECT ST_X(ST_GeometryN(geom, 1)) || ' ' || ST_Y(ST_GeometryN(geom, 1)) FROM \"$table\" WHERE name = 'Tokyo'")
echo "$expected $restored" | awk '{ d1 = $1 - $3; d2 = $2 - $4; if (d1 < 0) d1 = -d1; if (d2 < 0) d2 = -d2;
    if (d1 > 1e-6 || d2 > 1e-6) { print "FAIL: Tokyo at " $3 " " $4 ", ogrinfo " $1 " " $2; exit 1 } }'
echo "restored 243 cities into PostGIS"
