#!/usr/bin/env bash
# Transforms 1,000,000 points from EPSG:4326 to EPSG:4547 (CGCS2000 3-degree
# Gauss-Kruger CM 114E) through CoordinateOperation and through cs2cs in the
# same run, and prints both throughputs and their ratio.
set -euo pipefail
build="${TESSARY_BUILD_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build}"
bench="$build/bench/bin/bench_crs_transform"
[ -x "$bench" ] || { echo "missing $bench (build the benchmarks first)" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Random points inside the zone's area of use (21.52..45.45 N, 112.5..115.5 E),
# latitude first as cs2cs reads EPSG:4326; a fixed seed keeps runs comparable.
awk 'BEGIN { srand(20261213); for (i = 0; i < 1000000; i++) printf "%.9f %.9f\n", 21.52 + rand() * 23.93, 112.5 + rand() * 3.0 }' \
  > "$work/points.txt"
"$bench" "$work/points.txt" EPSG:4326 EPSG:4547
