#!/usr/bin/env bash
# The import formats beside the GDAL tools they are compared to:
# - Excel: a 100,000-row XLSX of the million-point input (lon/lat columns),
#   preview plus import in process and a re-import with another mapping
#   (workbook cache reused); then preview plus import as a whole process
#   against ogr2ogr -f GPKG of the same sheet into points, in turns;
# - .xls: a 65,535-row sheet previewed and imported, and a 20-row sheet
#   previewed, each as a whole process; the 20-row preview also read in
#   process and beside an idle reader, for what the reader's process costs;
# - formula workbooks: 65,000 rows of .xls and 100,000 rows of .xlsx whose
#   cells are the results Gnumeric computed and stored, each previewed and
#   imported as a whole process;
# - raster: a land mask rasterised from the Natural Earth countries (the
#   coastline package is not in Debian) over 70E-150E,
#   0-60N at 0.005 degrees, pyramid build against gdaladdo -r average with the
#   same levels and options on an identical VRT, then tiles at zooms 0-10.
# TESSARY_BENCH_SETS names the parts to run (all unless told): excel, xls,
# workbooks, raster, postgis.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../common/inputs.sh"
built_bench bench_imports
sets=" ${TESSARY_BENCH_SETS:-excel xls workbooks raster postgis} "
wanted() { [[ "$sets" == *" $1 "* ]]; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
now() { date +%s%N; }
ms() { echo $(( ($2 - $1) / 1000000 )); }
timed() { # <command...>: "wall cpu" seconds of one whole run
  /usr/bin/time -f "%e %U %S" -o "$work/time.txt" "$@" > /dev/null
  awk '{ printf "%s %.2f\n", $1, $2 + $3 }' "$work/time.txt"
}
excel_median() { printf '%s\n' "$@" | sort -g | sed -n 3p; }
# Two workbooks read in turns, five whole processes each, every run into an
# empty cache folder; prints the median wall and processor seconds of each.
in_turns() { # <label> <mode> <workbook> <label> <mode> <workbook>
  local walls_a=() cpus_a=() walls_b=() cpus_b=() wall cpu
  for _ in 1 2 3 4 5; do
    rm -rf "$work/turn-cache"
    read -r wall cpu < <(timed "$bench" "$2" "$3" "$work/turn-cache")
    walls_a+=("$wall") cpus_a+=("$cpu")
    rm -rf "$work/turn-cache"
    read -r wall cpu < <(timed "$bench" "$5" "$6" "$work/turn-cache")
    walls_b+=("$wall") cpus_b+=("$cpu")
  done
  rm -rf "$work/turn-cache"
  echo "$1, whole process: $(excel_median "${walls_a[@]}") s, processor $(excel_median "${cpus_a[@]}") s (medians of 5)"
  echo "$4, whole process: $(excel_median "${walls_b[@]}") s, processor $(excel_median "${cpus_b[@]}") s (medians of 5)"
}

# Preview plus import of a workbook as a whole process against ogr2ogr
# -f GPKG of the same workbook with the arguments given, in turns, five
# each, every run into an empty folder; prints the medians, and the ratios
# pair by pair.
against_ogr2ogr() { # <label> <workbook> <ogr2ogr arguments after the input...>
  local label="$1" book="$2" wall_ours cpu_o wall_gdal cpu_g
  shift 2
  local excel_ours=() excel_gdal=() excel_ratio=() cpu_ours=() cpu_gdal=() cpu_ratio=()
  for _ in 1 2 3 4 5; do
    rm -rf "$work/excel-cache" "$work/points.gpkg"
    read -r wall_ours cpu_o < <(timed "$bench" excel-load "$book" "$work/excel-cache")
    read -r wall_gdal cpu_g < <(timed ogr2ogr -q -f GPKG "$work/points.gpkg" "$book" "$@")
    excel_ours+=("$wall_ours") excel_gdal+=("$wall_gdal") cpu_ours+=("$cpu_o") cpu_gdal+=("$cpu_g")
    excel_ratio+=("$(awk -v a="$wall_ours" -v b="$wall_gdal" 'BEGIN { printf "%.2f", a / b }')")
    cpu_ratio+=("$(awk -v a="$cpu_o" -v b="$cpu_g" 'BEGIN { printf "%.2f", b ? a / b : 0 }')")
  done
  rm -rf "$work/excel-cache" "$work/points.gpkg"
  echo "load: $(uptime)"
  echo "$label, whole process: tessary $(excel_median "${excel_ours[@]}") s," \
    "ogr2ogr -f GPKG $(excel_median "${excel_gdal[@]}") s, ratio $(excel_median "${excel_ratio[@]}")" \
    "(medians of 5 in turns, the ratio pair by pair)"
  echo "$label, processor time: tessary $(excel_median "${cpu_ours[@]}") s," \
    "ogr2ogr $(excel_median "${cpu_gdal[@]}") s, ratio $(excel_median "${cpu_ratio[@]}")"
}

if wanted excel; then
million_points
sheet="$inputs/points-100k.xlsx"
[ -f "$sheet" ] || ogr2ogr -q -f XLSX "$sheet" "$points" -nln points -dialect SQLite \
  -sql "SELECT name, ST_X(geometry) AS lon, ST_Y(geometry) AS lat FROM points LIMIT 100000"
"$bench" excel "$sheet" "$work/cache"
against_ogr2ogr "excel preview+import" "$sheet" -oo HEADERS=FORCE -oo FIELD_TYPES=AUTO -nln points \
  -dialect SQLite -sql "SELECT name, MakePoint(lon, lat, 4326) AS geometry FROM points"
fi

# The .xls reader: a 65,535-row sheet written by xlwt, preview plus import,
# and the preview of a 20-row sheet, each a whole process into an empty
# cache folder (the workbook is read in the helper process).
if wanted xls; then
xlwt_script="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../tests/data/excel" && pwd)/makexlwt.py"
rows_xls="$inputs/rows-65535.xls"
[ -f "$rows_xls" ] || /usr/bin/python3 "$xlwt_script" rows "$rows_xls"
small_xls="$inputs/points-20.xls"
[ -f "$small_xls" ] || /usr/bin/python3 -c 'import sys, xlwt
book = xlwt.Workbook(encoding="utf-8")
sheet = book.add_sheet("points")
for column, header in enumerate(("name", "lon", "lat")):
    sheet.write(0, column, header)
for i in range(20):
    for column, value in enumerate(("p%d" % i, 100 + i * 0.1, 30 + i * 0.1)):
        sheet.write(i + 1, column, value)
book.save(sys.argv[1])' "$small_xls"
in_turns "xls 65,535 rows, preview+import" excel-load "$rows_xls" "xls 20 rows, preview" excel-preview "$small_xls"
# The same import against ogr2ogr making the same points, and against its
# plain copy of the sheet's table (no geometry): what reading the workbook
# alone costs GDAL.
against_ogr2ogr "xls 65,535 rows, preview+import against the same points" "$rows_xls" -oo HEADERS=FORCE \
  -dialect SQLite -sql "SELECT *, MakePoint(lon, lat, 4326) AS geometry FROM rows"
against_ogr2ogr "xls 65,535 rows, preview+import against the table copy" "$rows_xls"
# Ten such workbooks previewed one after the other in one process: the
# reader's start is paid once.
mkdir -p "$work/ten"
for i in 0 1 2 3 4 5 6 7 8 9; do cp "$small_xls" "$work/ten/points-$i.xls"; done
in_turns "xls 20 rows, ten workbooks previewed in one process" excel-previews "$work/ten" \
  "xls 20 rows, one preview" excel-preview "$small_xls"
# What the reader's process costs one preview: the read in the program's own
# process (as before the reads had a process of their own), and with the
# reader forked at the start but idle, each beside the preview as it runs.
in_turns "xls 20 rows, one preview read in process" excel-preview-in-process "$small_xls" \
  "xls 20 rows, one preview" excel-preview "$small_xls"
in_turns "xls 20 rows, one preview with the reader idle" excel-preview-idle-reader "$small_xls" \
  "xls 20 rows, one preview" excel-preview "$small_xls"
fi

# The workbook checks on formula results: 65,000 rows of .xls (Excel 97)
# and 100,000 rows of .xlsx written by Gnumeric from openpyxl's formulas, so
# that every cell but the coordinates is a result the writer stored: a
# number, a date in a custom format, a text, a boolean, and an error in
# every 1,000th row. Preview plus import, each a whole process into an
# empty cache folder, in turns; the processor time includes the helper
# process that reads the workbook.
if wanted workbooks; then
writers_script="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../tests/data/excel" && pwd)/makewriters.py"
command -v ssconvert > /dev/null || { echo "missing ssconvert (tools/packages/excel.txt)" >&2; exit 1; }
formulas_xls="$inputs/formulas-65000.xls"
formulas_xlsx="$inputs/formulas-100000.xlsx"
for made in "$formulas_xls:gnumeric-xls:65000" "$formulas_xlsx:gnumeric-xlsx:100000"; do
  IFS=: read -r file writer rows <<< "$made"
  if [ ! -f "$file" ]; then
    # Under a name of the same suffix first: ssconvert picks its format by it.
    /usr/bin/python3 "$writers_script" "$writer" "${file%.*}.tmp.${file##*.}" "$rows"
    mv "${file%.*}.tmp.${file##*.}" "$file"
  fi
  # Once in process first: it says why when the import fails, and gives the
  # preview's and the import's share.
  rm -rf "$work/formula-cache"
  "$bench" excel "$file" "$work/formula-cache"
done
echo "load: $(uptime)"
in_turns "formula results, xls 65,000 rows, preview+import" excel-load "$formulas_xls" \
  "formula results, xlsx 100,000 rows, preview+import" excel-load "$formulas_xlsx"
fi

if wanted raster; then
countries=/usr/lib/python3/dist-packages/geopandas/datasets/naturalearth_lowres/naturalearth_lowres.shp
require_inputs "$countries"
mask="$inputs/land-mask-asia.tif"
[ -f "$mask" ] || gdal_rasterize -q -burn 255 -ot Byte -a_srs EPSG:4326 -tr 0.005 0.005 -te 70 0 150 60 \
  -co TILED=YES -co COMPRESS=DEFLATE -l naturalearth_lowres "$countries" "$mask"
"$bench" pyramid "$mask" "$work/cache"
gdal_translate -q -of VRT "$mask" "$work/image.vrt"
t0=$(now)
gdaladdo -q -ro -r average --config COMPRESS_OVERVIEW DEFLATE --config BIGTIFF_OVERVIEW YES \
  --config GDAL_TIFF_OVR_BLOCKSIZE 512 --config GDAL_NUM_THREADS 1 --config SPARSE_OK_OVERVIEW ON \
  "$work/image.vrt" 2 4 8 16 32
echo "gdaladdo $(ms "$t0" "$(now)") ms"
"$bench" tiles "$mask" "$work/cache"
fi

if wanted postgis; then
million_points
# PostGIS: the million points in a throwaway cluster, read by the import and
# by ogr2ogr -f GPKG; the peak memory of each from /usr/bin/time.
cluster_script="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../tests/support" && pwd)/postgis-cluster.sh"
# The server account must reach the folder, which a private mktemp folder denies.
cluster="$(mktemp -u /tmp/tessary-bench-pg.XXXXXX)"
"$cluster_script" start "$cluster" >/dev/null
trap '"$cluster_script" stop "$cluster" >/dev/null; rm -rf "$work"' EXIT
port="$(cat "$cluster/port")"
psql -h "$cluster" -p "$port" -U postgres -d postgres -qAt -c "CREATE DATABASE bench" >/dev/null
psql -h "$cluster" -p "$port" -U postgres -d bench -qAt -c "CREATE EXTENSION postgis" >/dev/null
ogr2ogr -q -f PostgreSQL "PG:host=$cluster port=$port dbname=bench user=postgres" "$points" -nln points \
  -lco PRECISION=NO --config PG_USE_COPY YES
/usr/bin/time -f "import peak %M KiB" "$bench" postgis "$port/bench/points" "$work/cache"
t0=$(now)
/usr/bin/time -f "ogr2ogr peak %M KiB" ogr2ogr -q -f GPKG "$work/pg.gpkg" \
  "PG:host=127.0.0.1 port=$port dbname=bench user=postgres" points
echo "ogr2ogr -f GPKG from PostGIS $(ms "$t0" "$(now)") ms"
fi
