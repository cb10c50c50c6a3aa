#!/bin/sh
# Reads the layer panel's exports back with GDAL: the 243 Natural Earth cities
# in every format, the 176 countries and the single drawn feature.
set -e
dir=$1
fail() { echo "FAIL: $*"; exit 1; }
count() { ogrinfo -so -al "$1" 2>/dev/null | sed -n 's/^Feature Count: //p' | head -1; }
for suffix in csv shp gpkg geojson kml kmz dxf fgb; do
    file="$dir/cities-$suffix.$suffix"
    [ -s "$file" ] || fail "missing $file"
    n=$(count "$file")
    [ "$n" = 243 ] || fail "$file holds $n features, not 243"
done
# The names came through with the geometry.
for suffix in gpkg geojson fgb csv; do
    ogrinfo -ro -al -q "$dir/cities-$suffix.$suffix" | grep -q "name (String) = Tokyo" \
        || fail "Tokyo missing in cities-$suffix.$suffix"
done
[ "$(count "$dir/countries.gpkg")" = 176 ] || fail "countries.gpkg"
[ "$(count "$dir/feature.gpkg")" = 1 ] || fail "feature.gpkg"
# The SQL dump: one table and one row a city.
[ -s "$dir/cities-sql.sql" ] || fail "missing cities-sql.sql"
grep -qi "CREATE TABLE" "$dir/cities-sql.sql" || fail "no table in cities-sql.sql"
grep -q "Tokyo" "$dir/cities-sql.sql" || fail "Tokyo missing in cities-sql.sql"
# A refused DXF left nothing beside the shapefile of the same name, which
# stayed whole; the DXF under another name holds every city.
[ ! -e "$dir/beside/cities.dxf" ] || fail "a refused DXF was published"
[ "$(count "$dir/beside/cities.shp")" = 243 ] || fail "beside/cities.shp"
[ "$(count "$dir/beside/cities-drawing.dxf")" = 243 ] || fail "beside/cities-drawing.dxf"
[ -s "$dir/beside/cities-drawing.prj" ] || fail "beside/cities-drawing.prj"
# The stations under the names their DBF could hold, the values kept.
[ "$(count "$dir/stations.shp")" = 3 ] || fail "stations.shp"
for field in "监测站" "监测_1"; do
    ogrinfo -ro -al -q "$dir/stations.shp" | grep -q "$field (String) = Vatican City" \
        || fail "$field missing in stations.shp"
done
echo "exports read back"
