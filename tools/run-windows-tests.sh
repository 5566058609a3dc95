#!/usr/bin/env bash
# Cross-builds the Windows programs and runs their tests under wine, against
# the Linux build of the same sources (built here first, into build/).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh g++-mingw-w64-x86-64 libz-mingw-w64-dev wine64 googletest
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)" --target orvalis-extract orvalis-mksample orvalis orvalis-picture-dump
cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DORVALIS_LINUX_EXTRACT="$PWD/build/orvalis-extract" \
  -DORVALIS_LINUX_MKSAMPLE="$PWD/build/orvalis-mksample" \
  -DORVALIS_LINUX_CLI="$PWD/build/orvalis" >/dev/null
cmake --build build-win -j "$(nproc)"
ctest --test-dir build-win -j "$(nproc)" --output-on-failure
