#!/usr/bin/env bash
# Installs what is missing, builds, and starts Tessary (under Xvfb when there
# is no display).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/tools/install-deps.sh"
"$root/tools/build.sh"
build="${TESSARY_BUILD_DIR:-$root/build}"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$build/bin/Tessary" "$@"
fi
exec "$build/bin/Tessary" "$@"
