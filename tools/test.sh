#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest in
# parallel. Tests run offscreen; the few that need a real window start their
# own Xvfb.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/tools/install-deps.sh"
start=$(date +%s)
"$root/tools/build.sh"
echo "build took $(( $(date +%s) - start )) s"
build="${TESSARY_BUILD_DIR:-$root/build}"
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
chmod 700 "$XDG_RUNTIME_DIR"
cd "$build"
# A fresh build folder has no record of how long each test took, and CTest
# would start the slowest ones last; the record of a full run kept in the
# repository lets it start them first. CTest keeps it up to date afterwards.
costs="$build/Testing/Temporary/CTestCostData.txt"
if [ ! -f "$costs" ]; then
  mkdir -p "$(dirname "$costs")"
  cp "$root/tests/ctest-costs.txt" "$costs"
fi
# Two tests per core: many of them spend most of their time waiting (on
# timeouts they test, local servers, child processes, an X server), and with
# one per core the cores idle through those waits.
ctest --output-on-failure --parallel "$(( 2 * $(nproc) ))" --timeout 600 "$@"
