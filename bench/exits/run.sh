#!/usr/bin/env bash
# A hundred ends of the QML test runner after it showed a map with a key set:
# none may abort or hang (see tests/qml/exit-loop.sh).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
bash "$root/tests/qml/exit-loop.sh" "${1:-100}"
