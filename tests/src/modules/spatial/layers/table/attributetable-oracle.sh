#!/bin/sh
# Prepares the attribute table's Natural Earth run and asks GDAL what the
# table must show: the countries without Antarctica as a GeoPackage, the
# cities as GeoJSON (imported as a drawn layer), and ogrinfo's answers for a
# condition, a sort, a LIKE search and a replacement through SQLite.
# Arguments: run folder, datasets folder.
set -e
run=$1
ne=$2
rm -rf "$run"
mkdir -p "$run"
countries="$run/countries.gpkg"
ogr2ogr -f GPKG -nln countries -nlt MULTIPOLYGON -where "continent <> 'Antarctica'" "$countries" \
    "$ne/naturalearth_lowres/naturalearth_lowres.shp"
ogr2ogr -f GeoJSON "$run/cities.geojson" "$ne/naturalearth_cities/naturalearth_cities.shp"

# One JSON string list from the "name" lines of an ogrinfo answer.
names() {
    sed -n 's/^ *name (String) = //p' | python3 -c 'import json, sys; print(json.dumps([l.rstrip("\n") for l in sys.stdin]))'
}
count=$(ogrinfo -ro -so "$countries" countries | sed -n 's/^Feature Count: //p')
populous=$(ogrinfo -ro -q -sql "SELECT name FROM countries WHERE pop_est > 200000000 ORDER BY fid" "$countries" | names)
descending=$(ogrinfo -ro -q -sql "SELECT name FROM countries ORDER BY name DESC LIMIT 50" "$countries" | names)
lastPage=$(ogrinfo -ro -q -sql "SELECT name FROM countries ORDER BY name DESC LIMIT 50 OFFSET 150" "$countries" | names)
like=$(ogrinfo -ro -q -sql "SELECT name FROM countries WHERE name LIKE '%land%' ORDER BY fid" "$countries" | names)
replaced=$(ogrinfo -ro -q -dialect SQLite -sql "SELECT replace(name, 'San', 'St') AS name FROM naturalearth_cities" \
    "$ne/naturalearth_cities/naturalearth_cities.shp" | names)
changed=$(ogrinfo -ro -q -dialect SQLite -sql "SELECT name FROM naturalearth_cities WHERE instr(name, 'San') > 0" \
    "$ne/naturalearth_cities/naturalearth_cities.shp" | names)
china=$(ogrinfo -ro -q -sql "SELECT pop_est FROM countries WHERE name = 'China'" "$countries" \
    | sed -n 's/^ *pop_est (Real) = //p')
printf '{"count": %s, "populous": %s, "descending": %s, "lastPage": %s, "like": %s, "replaced": %s, "changed": %s, "china": "%s"}\n' \
    "$count" "$populous" "$descending" "$lastPage" "$like" "$replaced" "$changed" "$china" > "$run/oracle.json"
