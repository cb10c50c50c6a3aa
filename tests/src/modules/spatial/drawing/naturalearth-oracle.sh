#!/bin/sh
# Prepares the Natural Earth run of the overlay test and asks GDAL what the
# map selections must find: the countries without Antarctica (the loader
# refuses vertices beyond the Web-Mercator latitudes), the country that the
# SQLite dialect's ST_Contains finds at two points, the number of cities
# that a spatial filter counts in a box, and where Beijing lies. Arguments: run folder, datasets folder.
set -e
run=$1
ne=$2
rm -rf "$run"
mkdir -p "$run"
ogr2ogr -f GPKG -nln countries -nlt MULTIPOLYGON -where "continent <> 'Antarctica'" "$run/countries.gpkg" \
    "$ne/naturalearth_lowres/naturalearth_lowres.shp"
countryAt() {
    ogrinfo -ro -q -dialect SQLite \
        -sql "SELECT name FROM countries WHERE ST_Contains(CastAutomagic(geom), MakePoint($1, $2))" "$run/countries.gpkg" \
        | sed -n 's/^ *name (String) = //p'
}
first=$(countryAt 104 35)
second=$(countryAt 78 22)
cities=$(ogrinfo -ro -so -spat 60 10 120 45 "$ne/naturalearth_cities/naturalearth_cities.shp" naturalearth_cities \
    | sed -n 's/^Feature Count: //p')
beijing=$(ogrinfo -ro -q -sql "SELECT name FROM naturalearth_cities WHERE name = 'Beijing'" \
    "$ne/naturalearth_cities/naturalearth_cities.shp" | sed -n 's/^ *POINT (\([^ ]*\) \([^)]*\))/[\1, \2]/p')
printf '{"first": "%s", "second": "%s", "cities": %s, "beijing": %s}\n' "$first" "$second" "$cities" "$beijing" \
    > "$run/oracle.json"
