#!/usr/bin/env bash
# Attribute pages and map picks on 1,000,188 cached points (the Natural Earth
# cities of python3-geopandas, 4116 scaled copies, the input of the cache
# benchmark, built once with ogr2ogr into /tmp/tessary-bench-inputs-v3)
# through the document's requests: median time to the answer of each and the
# longest stall of the GUI event loop meanwhile.
set -euo pipefail
build="${TESSARY_BUILD_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build}"
bench="$build/bench/bin/bench_source_requests"
[ -x "$bench" ] || { echo "missing $bench (build the benchmarks first)" >&2; exit 1; }
cities=/usr/lib/python3/dist-packages/geopandas/datasets/naturalearth_cities/naturalearth_cities.shp
[ -f "$cities" ] || { echo "missing $cities (tools/packages/cache.txt)" >&2; exit 1; }

inputs=/tmp/tessary-bench-inputs-v3
points="$inputs/points.shp"
mkdir -p "$inputs"
if [ ! -f "$points" ]; then
  # Copy i is scaled by 1 - i/100000 towards (0, 0), as the cache benchmark
  # makes it.
  ogr2ogr -q -f "ESRI Shapefile" "$points.tmp.shp" "$cities" -nln points.tmp -dialect SQLite -sql \
    "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i<4115)
     SELECT ScaleCoords(s.geometry, 1 - n.i * 0.00001, 1 - n.i * 0.00001) AS geometry, s.*, n.i AS copy
     FROM naturalearth_cities s, n"
  for ext in shp shx dbf prj cpg; do [ -f "$points.tmp.$ext" ] && mv "$points.tmp.$ext" "${points%.shp}.$ext"; done
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$bench" "$points" "$work/cache"
