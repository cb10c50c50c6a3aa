#!/usr/bin/env bash
# Assistant figures: GUI-thread stalls while a long reply streams into a
# conversation of 150 messages, the delay of the first streamed text behind
# the mock's write, opening and saving the store's largest conversation, and
# the history listing with 2,000 conversations.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${TESSARY_BUILD_DIR:-$root/build}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export TESSARY_AI_HOME="$work/ai" TESSARY_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=offscreen
unset DBUS_SESSION_BUS_ADDRESS
"$build/bench/bin/bench_aiassistant"
# The panel's figures: streaming Markdown, one long block of each Markdown
# kind (streamed, laid out again, opened), opening a long conversation,
# typing, and the history popup and DeepSeek dialog opening.
"$build/bench/bin/bench_aipanel"
