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
