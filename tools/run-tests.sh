#!/usr/bin/env bash
# Builds everything and runs the whole test suite, the browser tests of the
# gallery included (Chromium is installed when missing). A test that must
# still skip is named after the summary with its reason.
# usage: tools/run-tests.sh [BUILD_DIR [CMAKE_ARGS...]]     (default: build)
#   tools/run-tests.sh build-sanitize -DORVALIS_SANITIZE=ON
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
shift || true
bash tools/install-deps.sh chromium
cmake -S . -B "$build" -G Ninja "$@" >/dev/null
cmake --build "$build" -j "$(nproc)"
# In a sanitizer build the first report ends the process (and fails its test),
# children included; in a normal build these change nothing.
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1"
status=0
ctest --test-dir "$build" -j "$(nproc)" --output-on-failure || status=$?
bash tools/skip-reasons.sh "$build/Testing/Temporary/LastTest.log"
exit "$status"
