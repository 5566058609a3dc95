#!/usr/bin/env bash
# Builds everything, writes the sample archive and extracts every set from it.
# usage: tools/run-sample.sh [OUTDIR]   (default: sample/)
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-sample}"
bash tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)"
./build/orvalis-mksample "$out" >/dev/null
./build/orvalis extract --quiet --set all --gallery --out "$out/pictures" "$out/DATA.0"
echo "Sample archive: $out/DATA.0"
echo "Pictures:       $out/pictures/ (one folder per set)"
echo "Gallery:        $out/pictures/index.html"
