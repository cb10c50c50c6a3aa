#!/usr/bin/env bash
# The DWG decoding's thickness pass over a converter's DXF against GDAL's own
# read of the same DXF (ogrinfo -al over every feature): LibreCAD's 800 KB
# A0H.dxf sheet, and the same sheet's entities repeated to about 64 MB. The
# pass should take at most 0.3 of GDAL's read, and stop within 200 ms of a
# cancel.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../common/inputs.sh"
built_bench bench_dxfpass
sheet=/usr/share/librecad/library/sheets/A0H.dxf
[ -f "$sheet" ] || { echo "missing $sheet (package librecad-data)" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
big="$work/big.dxf"
/usr/bin/python3 - "$sheet" "$big" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
start = data.index(b"ENTITIES\n") + 9
end = data.index(b"  0\nENDSEC", start)
with open(sys.argv[2], "wb") as out:
    out.write(data[:start])
    written = start
    while written < 64 << 20:
        out.write(data[start:end])
        written += end - start
    out.write(data[end:])
PY
for dxf in "$sheet" "$big"; do
  echo "-- $(basename "$dxf")"
  "$bench" "$dxf" "$work/pass"
  start=$(date +%s%N)
  ogrinfo -ro -al -q "$dxf" > /dev/null
  echo "ogrinfo -al: $(( ($(date +%s%N) - start) / 1000000 )) ms"
done
