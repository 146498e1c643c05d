#!/bin/sh
# Draws the build's targets and what links what (CMakeGraphVizOptions.cmake says which) into
# docs/targets.png, from a configure of its own; needs graphviz's dot.
set -eu
cd "$(dirname "$0")/.."

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake -S . -B "$work" -DCMAKE_BUILD_TYPE=RelWithDebInfo --graphviz="$work/targets.dot" >/dev/null
dot -Tpng -Grankdir=LR -Gdpi=80 "$work/targets.dot" -o docs/targets.png
echo "docs/targets.png"
