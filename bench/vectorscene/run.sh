#!/usr/bin/env bash
# The vector scene over 100,000 native features made by
# "spatial.feature.batchCreate" (60,000 points, 20,000 lines, 20,000
# polygons) in a 1920 x 1080 window, on the software scene graph and on
# OpenGL (Mesa under Xvfb).
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../common/inputs.sh"
built_bench bench_vectorscene
echo "== OpenGL"
env -u QT_QUICK_BACKEND "$bench" --no-raster
echo "== software scene graph"
QT_QUICK_BACKEND=software "$bench" --no-raster
echo "== OpenGL, under the source tile scene that draws the layers, as on the map"
env -u QT_QUICK_BACKEND "$bench" --no-raster --small --hosted
echo "== selection raster"
"$bench" --raster-only
