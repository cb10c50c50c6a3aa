#!/usr/bin/env bash
# Builds a real document tree from files that installed Debian packages ship
# (tools/packages/files.txt), for the file listing tests and benchmarks.
#   make-real-tree.sh TARGET
# Shapefiles with their sidecars (python3-geopandas), GeoPackage and
# SpatiaLite files (r-cran-sf), GeoTIFFs (r-cran-stars, r-cran-terra), a KML
# (python3-pandas), PDFs (libtasn1-doc, r-doc-pdf), spreadsheets
# (r-cran-readxl), a Word document (python3-docx), icons and package docs,
# with Chinese names, hidden files, a ".localfm" folder and links (to a file,
# to a folder outside, and a loop). A package that is missing leaves its
# files out and says so on standard error.
set -u
target="$1"
mkdir -p "$target"
cd "$target" || exit 1

copy_all() { # destination folder, then sources
  local dest="$1"; shift
  mkdir -p "$dest"
  local found=0
  for f in "$@"; do
    if [ -e "$f" ]; then cp -p "$f" "$dest/"; found=1; fi
  done
  [ "$found" = 1 ] || echo "make-real-tree: nothing found for $dest" >&2
}

geo=/usr/lib/python3/dist-packages/geopandas/datasets
copy_all shapefiles "$geo"/naturalearth_lowres/* "$geo"/naturalearth_cities/*
mkdir -p 南京
for f in "$geo"/naturalearth_lowres/naturalearth_lowres.*; do
  [ -e "$f" ] && cp -p "$f" "南京/道路.${f##*.}"
done
sf=/usr/lib/R/site-library/sf
copy_all vector/gpkg "$sf"/gpkg/*.gpkg
copy_all vector/spatialite "$sf"/sqlite/*.sqlite
copy_all raster/stars /usr/lib/R/site-library/stars/tif/*.tif
copy_all raster/terra /usr/lib/R/site-library/terra/ex/*.tif
copy_all vector/kml /usr/lib/python3/dist-packages/pandas/tests/io/data/xml/cta_rail_lines.kml
copy_all documents/pdf /usr/share/doc/libtasn1-doc/libtasn1.pdf /usr/share/R/doc/manual/R-intro.pdf \
  /usr/share/R/doc/manual/R-data.pdf
copy_all documents/sheets /usr/lib/R/site-library/readxl/extdata/*.xlsx /usr/lib/R/site-library/readxl/extdata/*.xls
copy_all documents/word /usr/lib/python3/dist-packages/docx/templates/default.docx
copy_all icons /usr/share/icons/hicolor/48x48/apps/*.png
mkdir -p docs
for d in /usr/share/doc/sqlite3 /usr/share/doc/jq /usr/share/doc/libtasn1-doc; do
  [ -d "$d" ] && cp -rp "$d" docs/
done
mkdir -p 南京/报告
[ -e /usr/share/doc/libtasn1-doc/libtasn1.pdf ] && cp -p /usr/share/doc/libtasn1-doc/libtasn1.pdf 南京/报告/年度报告.pdf
printf 'hidden\n' > .hidden-note
printf 'hidden\n' > 南京/.隐藏.txt
mkdir -p .localfm/cache documents/.localfm
printf 'state\n' > .localfm/state.json
printf 'state\n' > documents/.localfm/thumb.bin
ln -sfn documents/pdf/libtasn1.pdf link-to-file.pdf
ln -sfn /usr/share/doc link-outside
ln -sfn . 南京/loop
exit 0
