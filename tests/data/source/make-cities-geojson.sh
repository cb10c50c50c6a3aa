#!/usr/bin/env bash
# Rebuilds cities.geojson: the 243 Natural Earth cities of python3-geopandas
# as GeoJSON, for the tests that load a real GeoJSON file.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
rm -f "$here/cities.geojson"
ogr2ogr -f GeoJSON -lco RFC7946=YES -lco COORDINATE_PRECISION=6 "$here/cities.geojson" \
  /usr/lib/python3/dist-packages/geopandas/datasets/naturalearth_cities/naturalearth_cities.shp
