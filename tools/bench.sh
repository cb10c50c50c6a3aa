#!/usr/bin/env bash
# Builds the benchmarks and runs each area's run.sh, which prints its figures
# side by side with the GDAL/PROJ tool it is compared to.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/tools/install-deps.sh"
"$root/tools/build.sh"
export TESSARY_BUILD_DIR="${TESSARY_BUILD_DIR:-$root/build}"
# The default build leaves the benchmarks out.
cmake --build "$TESSARY_BUILD_DIR" --parallel "$(nproc)" --target benchmarks
export QT_QPA_PLATFORM=offscreen
status=0
for script in "$root"/bench/*/run.sh; do
  [ -f "$script" ] || continue
  if [ $# -gt 0 ] && [[ " $* " != *" $(basename "$(dirname "$script")") "* ]]; then
    continue
  fi
  echo "== $(basename "$(dirname "$script")")"
  bash "$script" || status=1
done
exit $status
