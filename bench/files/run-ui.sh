#!/usr/bin/env bash
# The files page under Xvfb: a files tab and a file window opening (target
# 100 ms of GUI work), in a bare window and, for the tab, in the real shell
# from its launcher (bench_filesprogram); a folder of 10,000 real files (hard
# links of the real test tree, made here) in pages of 1000 at zoom 50,
# wheeled, dragged by its scroll bar and paged through (GUI stalls, target
# 16 ms, and the cards alive); a name search and a tag search to the rows on
# show beside `find TREE | grep -i TERM` (warm, median of five; target 1.0x);
# a tag-input keystroke with 80 candidates (16 ms); and with a library of
# 128 groups (the six built-in ones and 122 imported groups of 256 tags: the
# library holds at most 128), the sidebar's rebuild after a command (100 ms).
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../common/inputs.sh"
built_bench bench_filesui
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$root/tests/native/files/store/make-real-tree.sh" "$work/tree" 2>/dev/null
mapfile -t files < <(find "$work/tree" -type f ! -path '*/.localfm/*')
python3 - "$work/flat" "${files[@]}" <<'PY'
import os, sys
flat, files = sys.argv[1], sys.argv[2:]
os.makedirs(flat, exist_ok=True)
for n in range(10000):
    f = files[n % len(files)]
    os.link(f, os.path.join(flat, f"{n}-{os.path.basename(f)}"))
PY
python3 - "$work/library.json" <<'PY'
import json, sys
groups = [{"title": "组%03d" % g, "color": "#f5f7fa", "textColor": "#17233b",
           "children": [{"title": "g%03dt%03d" % (g, t), "color": "#edf5ff", "textColor": "#0866e6"}
                        for t in range(256)]} for g in range(122)]
json.dump(groups, open(sys.argv[1], "w"), ensure_ascii=False)
PY
term=r-intro
median_ms() { # <command...>: median wall-clock milliseconds of five runs, after one warm-up
  local runs=() start end
  "$@" > /dev/null 2>&1 || true
  for _ in 1 2 3 4 5; do
    start=$(date +%s%N)
    "$@" > /dev/null 2>&1 || true
    end=$(date +%s%N)
    runs+=($(((end - start) / 1000000)))
  done
  printf '%s\n' "${runs[@]}" | sort -n | sed -n 3p
}
echo "load: $(uptime)"
echo "find TREE | grep -i $term (warm): median $(median_ms sh -c "find '$work/flat' | grep -i '$term'") ms"
TESSARY_CONFIG_HOME="$work/config" TESSARY_FILES_HOME="$work/home" TESSARY_PROJECT_HOME="$work/projects" \
  LC_ALL=C.UTF-8 QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1920x1080x24" "$bench" "$work/flat" "$work/library.json" "$term"
# The same first files tab in the real shell, opened from its launcher.
program_bench="$(dirname "$bench")/bench_filesprogram"
if [ -x "$program_bench" ]; then
  LC_ALL=C.UTF-8 QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1920x1080x24" "$program_bench" 2>&1 \
    | grep -v '^qt\.\|XDG_RUNTIME_DIR'
fi
echo "load: $(uptime)"
