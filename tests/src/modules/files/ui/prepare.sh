#!/bin/sh
# Prepares the run folder of the files UI test: an empty files home, the
# mixed real document tree, and what `find` says about it (the oracle of the
# name, extension and size searches).
#   prepare.sh RUN TREE_SCRIPT
set -eu
run="$1"
rm -rf "$run"
mkdir -p "$run/home" "$run/sources" "$run/data" "$run/projects"
bash "$2" "$run/sources/tree" 2>/dev/null
# An import refuses a tree with symbolic links in it; this one is imported
# whole, so its links go.
find "$run/sources/tree" -type l -delete
cd "$run/sources"
find tree -iname '*naturalearth*' -printf '%f\n' | sort > "$run/find-name.txt"
find tree -type f -iname '*.pdf' -printf '%f\n' | sort > "$run/find-pdf.txt"
find tree -type f -size +1048576c -printf '%f\n' | sort > "$run/find-large.txt"
# Tag library files: one that is no array, one over 4 MiB, one of 129 groups.
printf '{"title":"x"}' > "$run/library-object.json"
python3 -c 'import json,sys; print(json.dumps([{"title":"g","children":[{"title":"t","description":"x"*4000}]}]*1100))' > "$run/library-large.json"
python3 -c 'import json; print(json.dumps([{"title":"组%d" % i,"children":[{"title":"t"}]} for i in range(129)]))' > "$run/library-129.json"
# A name this file system allows and the workspace refuses.
printf 'x' > "$run/sources/a:b.txt"
# An executable script: a link to it only selects it.
printf '#!/bin/sh\ntouch "%s/script-ran"\n' "$run" > "$run/sources/运行.sh"
chmod +x "$run/sources/运行.sh"
