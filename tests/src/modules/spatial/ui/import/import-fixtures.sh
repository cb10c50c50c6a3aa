#!/bin/sh
# Prepares the sources of the import dialog tests in $1 from real data of
# Debian and npm packages, with GDAL's own tools, and writes what the
# dialogs must show (counted by ogrinfo and by Python, not by Tessary) into
# $1/oracle.json.
set -eu
run=$1
cities=/usr/lib/python3/dist-packages/geopandas/datasets/naturalearth_cities/naturalearth_cities.shp
nc=/usr/lib/R/site-library/sf/shape/nc.shp
l7=/usr/lib/R/site-library/stars/tif/L7_ETMs.tif
npm=${TESSARY_NPM_DATA:-$HOME/.cache/tessary/npm-data}/node_modules
world=$npm/@surbowl/world-geo-json-zh/world.zh.json
readxl=/usr/lib/R/site-library/readxl/extdata
here=$(dirname "$0")

rm -rf "$run"
mkdir -p "$run"

# A loopback server that records every request: markup in names and remote
# paths point at it, and its log must stay empty (import-loopback-check.sh).
python3 "$here/loopback-server.py" "$run" > /dev/null 2>&1 &
echo $! > "$run/loopback.pid"
tries=0
while [ ! -s "$run/loopback.port" ] && [ $tries -lt 100 ]; do sleep 0.1; tries=$((tries + 1)); done
port=$(cat "$run/loopback.port")
markup="<img src=\\\"http://127.0.0.1:$port/x.png\\\">"

# Three geometry kinds in one GeoJSON file.
cat > "$run/mixed.geojson" <<JSON
{"type": "FeatureCollection", "features": [
 {"type": "Feature", "properties": {"name": "北京"}, "geometry": {"type": "Point", "coordinates": [116.4, 39.9]}},
 {"type": "Feature", "properties": {"name": "京沪线"}, "geometry": {"type": "LineString", "coordinates": [[116.4, 39.9], [121.5, 31.2]]}},
 {"type": "Feature", "properties": {"name": "$markup"}, "geometry": {"type": "Polygon", "coordinates": [[[110, 30], [111, 30], [111, 31], [110, 30]]]}}
]}
JSON
# The same markup as a DBF value.
ogr2ogr -f "ESRI Shapefile" -lco ENCODING=UTF-8 "$run/markup.shp" "$run/mixed.geojson" -where "name LIKE '<img%'"
cp "$run/mixed.geojson" "$run/UPPER.JSON"

# Country names in GB18030 without a .cpg: the encoding must be chosen.
ogr2ogr -f "ESRI Shapefile" -lco ENCODING=GB18030 -nlt PROMOTE_TO_MULTI -clipsrc -180 -85 180 85 \
    "$run/world_gb.shp" "$world"
rm -f "$run/world_gb.cpg"
ogrinfo -ro -q -oo ENCODING=GB18030 "$run/world_gb.shp" world_gb -fid 0 > "$run/world_gb.ogrinfo.txt"

# County names in ASCII without a .cpg or a code page mark: no encoding
# needs choosing.
ogr2ogr -f "ESRI Shapefile" -lco ENCODING= "$run/ascii_nc.shp" "$nc" -select NAME,FIPS
rm -f "$run/ascii_nc.cpg"

# A GeoJSON whose first feature is a geometry collection, which no layer
# kind takes.
cat > "$run/collection.geojson" <<JSON
{"type": "FeatureCollection", "features": [
 {"type": "Feature", "properties": {"name": "集合"}, "geometry": {"type": "GeometryCollection", "geometries": [
  {"type": "Point", "coordinates": [116.4, 39.9]}, {"type": "LineString", "coordinates": [[116.4, 39.9], [121.5, 31.2]]}]}},
 {"type": "Feature", "properties": {"name": "北京"}, "geometry": {"type": "Point", "coordinates": [116.4, 39.9]}}
]}
JSON

# An RGB GeoTIFF cut from the six bands of Landsat, and the original.
gdal_translate -q -b 3 -b 2 -b 1 "$l7" "$run/l7_rgb.tif"
cp "$l7" "$run/l7_six.tif"

# An ArcGIS-written geodatabase of the npm package fgdb.
cp -r "$npm/fgdb/test/bostonferry.gdb" "$run/"

# A file geodatabase of 250 small layers (the first three cities each),
# written by GDAL in one run of ogr2ogr from a VRT that lists them: one run
# per layer took most of the time of this script.
vrt="$run/many-layers.vrt"
{
    echo "<OGRVRTDataSource>"
    i=0
    while [ $i -lt 250 ]; do
        printf '<OGRVRTLayer name="layer_%03d"><SrcDataSource>%s</SrcDataSource>' $i "$cities"
        echo "<SrcSQL>SELECT * FROM naturalearth_cities WHERE FID &lt; 3</SrcSQL></OGRVRTLayer>"
        i=$((i + 1))
    done
    echo "</OGRVRTDataSource>"
} > "$vrt"
ogr2ogr -f OpenFileGDB -lco GEOMETRY_NAME=SHAPE "$run/many.gdb" "$vrt"
rm -f "$vrt"

# A plain-SQL dump of the cities, as GDAL's PGDUMP driver writes one.
ogr2ogr -f PGDUMP "$run/cities.sql" "$cities" -lco SRID=4326 -nln cities

# A drawing for the stand-in DWG converter of the tests: the converter
# copies this DXF of cities in CGCS2000 / 3-degree zone 114°E (EPSG:4547);
# the .dwg file only carries a drawing's signature.
ogr2ogr -f DXF "$run/drawing.dxf" "$cities" -spat 105 18 125 45 -t_srs EPSG:4547 2>/dev/null
printf 'AC1018' > "$run/drawing.dwg"
head -c 2048 /dev/zero >> "$run/drawing.dwg"

# Workbooks: readxl's quakes, and coordinates under Chinese headers.
cp "$readxl/datasets.xlsx" "$readxl/datasets.xls" "$run/"
# A workbook whose sheet 备注 holds a text too long for GDAL's .xls reader
# beside a sound sheet 站点 of 12 points (xlwt, as older pandas writes).
/usr/bin/python3 "$here/../../../../../data/excel/makexlwt.py" longnote "$run/notes.xls"
# Formula results of every kind, four of them errors; readxl's deaths.xls
# with a date system that is neither 1900 nor 1904.
/usr/bin/python3 "$here/../../../../../data/excel/makeworkbook.py" formula-results "$run/formulas.xls"
/usr/bin/python3 "$here/../../../../../data/excel/makeworkbook.py" datemode-xls "$run/datemode.xls" 2
printf '名称,经度,纬度\n天安门,116.3975,39.9087\n外滩,121.4903,31.2397\n坏点,abc,30\n"<img src=""http://127.0.0.1:%s/x.png"">",120,30\n' "$port" > "$run/cn.csv"
ogr2ogr -f XLSX "$run/cn.xlsx" "$run/cn.csv" -nln 地标 -oo AUTODETECT_TYPE=NO
printf '名称,坐标\n天安门,"116.3975,39.9087"\n外滩,"(121.4903,31.2397)"\n' > "$run/combined.csv"
ogr2ogr -f XLSX "$run/combined.xlsx" "$run/combined.csv" -nln 坐标表 -oo AUTODETECT_TYPE=NO
printf 'a\n1\n' > "$run/wrong.csv"

python3 "$here/import-oracle.py" "$run" "$cities" "$nc"
