#!/bin/sh
# Project store figures: open, full save and one-feature incremental save of
# 100,000 features in 10 layers.
set -e
build="${TESSARY_BUILD_DIR:-build}"
echo "== project store =="
"$build/bench/bin/bench_projectstore"
echo "== project store through a document =="
"$build/bench/bin/bench_projectdocument"
