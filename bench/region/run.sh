#!/usr/bin/env bash
# Box selections of about 100,000 out of 1,000,188 cached points (the Natural
# Earth cities of python3-geopandas, 4116 scaled copies, the input of the
# cache benchmark, built once with ogr2ogr into /tmp/tessary-bench-inputs-v3)
# through the document's command road: time to the committed selection and
# the longest stall of the GUI event loop meanwhile.
set -euo pipefail
build="${TESSARY_BUILD_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build}"
bench="$build/bench/bin/bench_region_selection"
[ -x "$bench" ] || { echo "missing $bench (build the benchmarks first)" >&2; exit 1; }
. "$(dirname "${BASH_SOURCE[0]}")/../common/inputs.sh"
require_inputs "$cities"
points="$inputs/points.shp"
copies "$cities" naturalearth_cities 4116 "$points"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$bench" "$points" "$work/cache"
