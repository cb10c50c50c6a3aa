#!/usr/bin/env bash
# The import dialogs: the GUI work of opening the data-source dialog and of
# each keystroke in its path field (targets 100 and 16 ms); the 1,000,188
# points of inputs.sh loaded through the dialog with its progress window
# open, with the longest GUI stall, and the same load through executeCommand,
# in turns, four of each (target: the median ratio at most 1.0); a
# 100-layer catalogue page of a
# geodatabase written by ogr2ogr and a 20-row preview of a 256-column
# workbook, each to its frame (target 100 ms), and their sideways and
# downward scrolling frame by frame (target 16 ms).
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../common/inputs.sh"
built_bench bench_importdialogs
million_points

gdb="$inputs/layers-100.gdb"
if [ ! -d "$gdb" ]; then
  rm -rf "$inputs/layers-100.tmp.gdb"
  for i in $(seq 0 99); do
    if [ "$i" -eq 0 ]; then mode=""; else mode="-update"; fi
    ogr2ogr -q -f OpenFileGDB $mode "$inputs/layers-100.tmp.gdb" "$cities" -nln "$(printf 'layer_%03d' "$i")" -where "FID < 3"
  done
  mv "$inputs/layers-100.tmp.gdb" "$gdb"
fi

wide="$inputs/wide-256.xlsx"
if [ ! -f "$wide" ]; then
  awk 'BEGIN { for (c = 0; c < 256; c++) printf "%s%s", (c ? "," : ""), (c == 0 ? "经度" : c == 1 ? "纬度" : "c" c); print "";
               for (r = 0; r < 200; r++) { for (c = 0; c < 256; c++) printf "%s%s", (c ? "," : ""),
               (c == 0 ? 100 + r * 0.01 : c == 1 ? 30 + r * 0.01 : "v" r "_" c); print "" } }' > "$inputs/wide-256.csv"
  ogr2ogr -q -f XLSX "$wide" "$inputs/wide-256.csv" -oo AUTODETECT_TYPE=NO
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
echo "load: $(uptime)"
TESSARY_PROJECT_HOME="$work/projects" TESSARY_SOURCE_CACHE="$work/cache" "$bench" "$points" "$gdb" "$wide"
