#!/bin/sh
# Prepares the paste dialog's Natural Earth run: the countries without
# Antarctica (the loader refuses vertices beyond the Web-Mercator latitudes)
# as a GeoPackage, and GDAL's own values of three of them, which the pasted
# copies must carry. Arguments: run folder, datasets folder.
set -e
run=$1
ne=$2
rm -rf "$run"
mkdir -p "$run"
ogr2ogr -f GPKG -nln countries -nlt MULTIPOLYGON -where "continent <> 'Antarctica'" "$run/countries.gpkg" \
    "$ne/naturalearth_lowres/naturalearth_lowres.shp"
ogrinfo -ro -q -sql "SELECT name, pop_est, iso_a3, gdp_md_est FROM countries WHERE name IN ('France','Germany','Japan')" \
    "$run/countries.gpkg" | awk '
        BEGIN { printf "{" }
        /^  name \(String\) = / { sub(/^  name \(String\) = /, ""); name = $0 }
        /^  pop_est \(Real\) = / { sub(/^  pop_est \(Real\) = /, ""); pop = $0 }
        /^  iso_a3 \(String\) = / { sub(/^  iso_a3 \(String\) = /, ""); iso = $0 }
        /^  gdp_md_est \(Integer64\) = / {
            sub(/^  gdp_md_est \(Integer64\) = /, "")
            printf "%s\"%s\": {\"pop_est\": %s, \"iso_a3\": \"%s\", \"gdp_md_est\": %s}", sep, name, pop, iso, $0
            sep = ", "
        }
        END { print "}" }' > "$run/oracle.json"
