#!/bin/sh
# Test data of the layer panel tests, made from real files: the Natural Earth
# countries without Antarctica, and terra's elevation grid scaled to bytes
# (same 95 × 90 pixels) as the raster loader displays byte bands only.
set -e
run=$1
rm -rf "$run"
mkdir -p "$run/exports/beside" "$run/projects" "$run/source-cache"
ogr2ogr -f GPKG -nln countries -nlt MULTIPOLYGON -where "continent <> 'Antarctica'" "$run/countries.gpkg" \
    /usr/lib/python3/dist-packages/geopandas/datasets/naturalearth_lowres/naturalearth_lowres.shp
gdal_translate -q -ot Byte -scale /usr/lib/R/site-library/terra/ex/elev.tif "$run/elev-byte.tif"
# Three cities whose field names a Shapefile cannot keep (15 and 27 bytes).
ogr2ogr -f GeoJSON "$run/stations.geojson" \
    /usr/lib/python3/dist-packages/geopandas/datasets/naturalearth_cities/naturalearth_cities.shp \
    -sql 'SELECT name, name AS "监测站名称", name AS "监测站所在地区名称" FROM naturalearth_cities LIMIT 3'
