#!/usr/bin/env bash
# File store figures beside find and tar: a folder of 100,000 real files
# (hard links of the real test tree, made here), listed and searched; 200 MB
# of real files archived into a project copy and restored.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${TESSARY_BUILD_DIR:-$root/build}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export TESSARY_FILES_HOME="$work/home" TESSARY_PROJECT_HOME="$work/projects"
mkdir -p "$TESSARY_PROJECT_HOME"
"$root/tests/native/files/store/make-real-tree.sh" "$work/tree" 2>/dev/null
mapfile -t files < <(find "$work/tree" -type f ! -path '*/.localfm/*')
# One process makes the links: a shell loop of 100,000 `ln` runs takes longer
# than the whole benchmark.
python3 - "$work/flat" "${files[@]}" <<'PY'
import os, sys
flat, files = sys.argv[1], sys.argv[2:]
os.makedirs(flat, exist_ok=True)
for n in range(100000):
    f = files[n % len(files)]
    os.link(f, os.path.join(flat, f"{n}-{os.path.basename(f)}"))
PY
ms() { local s e; s=$(date +%s%N); "$@" > /dev/null; e=$(date +%s%N); echo $(((e - s) / 1000000)); }
find "$work/flat" -maxdepth 1 -printf '%s %T@ %p\n' > /dev/null
echo "find -maxdepth 1 -printf (warm):   $(ms find "$work/flat" -maxdepth 1 -printf '%s %T@ %p\n') ms"
"$build/bench/bin/bench_filestore" list "$work/flat"
echo "find -iname '*r-intro*' (warm):   $(ms find "$work/flat" -iname '*r-intro*') ms"
"$build/bench/bin/bench_filestore" search "$work/flat" r-intro
# A term no name holds: both walk all 100,000 entries (the one above may stop
# at the 1000-row limit before the end of the folder).
echo "find -iname '*no-such-name*' (warm): $(ms find "$work/flat" -iname '*no-such-name*') ms"
"$build/bench/bin/bench_filestore" search "$work/flat" no-such-name

# 200 MB of real files in one feature's attachment folder.
project="$TESSARY_PROJECT_HOME/bench.tessary"
sqlite3 "$project" "PRAGMA application_id=1414746713; PRAGMA user_version=1; CREATE TABLE project(id,name); INSERT INTO project VALUES('bench','bench');"
key=$(printf '%s' "$(realpath -m "$project" | tr '[:upper:]' '[:lower:]')|bench" | sha256sum | cut -c1-32)
entity="$TESSARY_FILES_HOME/attachments/$key/$(printf 'l|f' | sha256sum | cut -c1-32)"
mkdir -p "$entity"
read -r i bytes < <(python3 - "$entity" "${files[@]}" <<'PY'
import os, shutil, sys
entity, files = sys.argv[1], sys.argv[2:]
total = count = 0
while total < 200000000:
    f = files[count % len(files)]
    shutil.copyfile(f, os.path.join(entity, f"{count}-{os.path.basename(f)}"))
    total += os.path.getsize(f)
    count += 1
print(count, total)
PY
)
cp "$project" "$work/copy.tessary"
echo "attachments: $i files, $bytes bytes"
echo "tar -c (to a file):              $(ms tar -cf "$work/a.tar" -C "$entity" .) ms"
mkdir -p "$work/untar"
echo "tar -x:                          $(ms tar -xf "$work/a.tar" -C "$work/untar") ms"
"$build/bench/bin/bench_filestore" archive "$project" bench "$work/copy.tessary"

# The file workspace on the same folder: event-loop stalls, thumbnails of a
# page of 1000 real images, 48 previews beside convert -thumbnail, and a
# burst of 1,000 file creations.
export QT_QPA_PLATFORM=offscreen
"$build/bench/bin/bench_fileworkspace" stall "$work/flat"
mapfile -t images < <(find "$work/flat" -maxdepth 1 \( -name '*.png' -o -name '*.jpg' -o -name '*.tif' \) | sort | head -48)
"$build/bench/bin/bench_fileworkspace" previews "${images[@]}"
mkdir -p "$work/thumbs"
s=$(date +%s%N)
for f in "${images[@]}"; do convert "$f[0]" -thumbnail 320x200 "$work/thumbs/$(basename "$f").png" 2>/dev/null || true; done
e=$(date +%s%N)
echo "convert -thumbnail 320x200 of the same ${#images[@]} files: $(((e - s) / 1000000)) ms"
mkdir -p "$work/burst"
"$build/bench/bin/bench_fileworkspace" burst "$work/burst" 1000

# The files page itself, under Xvfb.
bash "$(dirname "${BASH_SOURCE[0]}")/run-ui.sh"
