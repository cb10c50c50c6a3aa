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
ctest --output-on-failure --parallel "$(nproc)" --timeout 600 "$@"
