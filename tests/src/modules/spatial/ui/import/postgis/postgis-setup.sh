#!/bin/sh
# Fills the throwaway cluster in $1 for the PostgreSQL import dialog test:
# database "gis" with the cities and the NAD27 counties (written by
# ogr2ogr), the Natural Earth countries without Antarctica (written by
# shp2pgsql, as PostGIS's own loader writes them), 150 one-row tables for
# paging, and the read-only
# role "tessary_reader" whose password is $2; then a pg_dump of the cities
# and the countries ("$1/gis.sql") for the SQL dump import.
set -eu
dir=$1
password=$2
port=$(cat "$dir/port")
as_postgres() {
    if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}
sql() {
    as_postgres psql -h "$dir" -p "$port" -U postgres -d "$1" -v ON_ERROR_STOP=1 -qAt -c "$2"
}
sql postgres "DROP DATABASE IF EXISTS gis"
sql postgres "CREATE DATABASE gis"
sql postgres "DROP ROLE IF EXISTS tessary_reader"
sql postgres "CREATE ROLE tessary_reader LOGIN PASSWORD '$password'"
sql gis "CREATE EXTENSION postgis"
ogr2ogr -f PostgreSQL "PG:host=$dir port=$port dbname=gis user=postgres" \
    /usr/lib/python3/dist-packages/geopandas/datasets/naturalearth_cities/naturalearth_cities.shp -nln cities
ogr2ogr -f PostgreSQL "PG:host=$dir port=$port dbname=gis user=postgres" \
    /usr/lib/R/site-library/sf/shape/nc.shp -nln nc -nlt PROMOTE_TO_MULTI
# The countries' DBF is ISO-8859-1 ("Côte d'Ivoire").
shp2pgsql -s 4326 -W LATIN1 -I \
    /usr/lib/python3/dist-packages/geopandas/datasets/naturalearth_lowres/naturalearth_lowres.shp countries \
    | as_postgres psql -h "$dir" -p "$port" -U postgres -d gis -v ON_ERROR_STOP=1 -q > /dev/null
# Antarctica reaches beyond the map's latitude limit, which refuses a layer.
sql gis "DELETE FROM countries WHERE continent = 'Antarctica'"
tables=""
i=0
while [ $i -lt 150 ]; do
    name=$(printf "t_%03d" $i)
    tables="$tables CREATE TABLE $name(id serial primary key, geom geometry(Point,4326));"
    tables="$tables INSERT INTO $name(geom) VALUES ('SRID=4326;POINT($((i % 180)) 10)');"
    i=$((i + 1))
done
sql gis "$tables GRANT SELECT ON ALL TABLES IN SCHEMA public TO tessary_reader"
# What the dialog must import, counted by GDAL over the same connection.
ogrinfo -ro -so "PG:host=$dir port=$port dbname=gis user=postgres" cities | sed -n 's/^Feature Count: //p' > "$dir/cities.count"
ogrinfo -ro -so "PG:host=$dir port=$port dbname=gis user=postgres" countries | sed -n 's/^Feature Count: //p' > "$dir/countries.count"
as_postgres pg_dump -h "$dir" -p "$port" -U postgres -d gis -t cities -t countries --no-owner --no-privileges > "$dir/gis.sql"
