#!/usr/bin/env bash
# Stalls of the GUI thread in the workbench panels (properties, quick draw,
# status bar) and the opening time of the project dialogs.
# Targets: each stall at most 16 ms, each dialog open at most 100 ms.
# Input: nc.shp widened to 255 fields with ogr2ogr -sql. No outside tool
# does the same.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../common/inputs.sh"
built_bench bench_workbenchpanels

nc=/usr/lib/R/site-library/sf/shape/nc.shp
require_inputs "$nc"
wide="$inputs/nc-255.shp"
if [ ! -f "$wide" ]; then
  extra=""
  for i in $(seq 1 241); do extra="$extra, AREA * $i AS x$i"; done
  ogr2ogr -q -f "ESRI Shapefile" "$wide" "$nc" -sql "SELECT *$extra FROM nc" -nln nc-255
fi
for backend in software; do
  echo "scene graph: $backend"
  QT_QUICK_BACKEND=$backend QT_QPA_PLATFORM=offscreen "$bench" "$wide"
done
