#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) and runs each for a while.
# usage: tools/fuzz.sh [SECONDS [TARGET...]]      (default: 60 s, every target)
#   FUZZ_FLAGS="-jobs=8 -workers=8" tools/fuzz.sh 3600 archive_fuzz
# The long campaign: the two slowest targets for half an hour each on 8 cores,
# more than 10 million runs of each (docs/fuzzing.md gives the figures measured):
#   FUZZ_FLAGS="-fork=8" tools/fuzz.sh 1800 archive_fuzz markers_fuzz
# -fork keeps one merged corpus and its log gives the total; -jobs=8
# -workers=8 runs as fast, each process logging to build-fuzz/jobs/TARGET/.
# Corpora grow in build-fuzz/corpus/TARGET (kept between runs), findings land
# in build-fuzz/findings/TARGET/. Exits non-zero when any target found one.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
bash tools/install-deps.sh
build="$PWD/build-fuzz"
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORVALIS_FUZZ=ON -DORVALIS_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
"$build/fuzz/orvalis-fuzz-seeds" "$build/seeds"

# Largest input per target: an archive must reach past the title scan window.
declare -A max_len=([archive_fuzz]=800000 [dialogue_fuzz]=256 [spritebank_fuzz]=310000
  [markers_fuzz]=800000 [picture_header_fuzz]=4096 [disc_image_fuzz]=600000
  [picture_file_fuzz]=65536 [inject_plan_fuzz]=400000)
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in fuzz/*_fuzz.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
failed=0
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  findings="$build/findings/$t"
  # The fuzzer runs from here: with -jobs each process logs to fuzz-N.log
  # in the folder it was started from (and the parent's log repeats them).
  jobs="$build/jobs/$t"
  rm -rf "$jobs"
  mkdir -p "$corpus" "$findings" "$jobs"
  log="$build/fuzz-$t.log"
  dirs=("$corpus" "$build/seeds/$t")
  [ -d "fuzz/regressions/$t" ] && dirs+=("$PWD/fuzz/regressions/$t")
  set +e
  # shellcheck disable=SC2086
  (cd "$jobs" && exec "$build/fuzz/$t" -max_total_time="$seconds" -max_len="${max_len[$t]:-65536}" \
    -timeout=25 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/" \
    ${FUZZ_FLAGS:-} "${dirs[@]}") >"$log" 2>&1
  rc=$?
  set -e
  # A grep that finds nothing must not end the script (pipefail): with -fork
  # the log has no stat:: lines, and a target that fails at once no cov: ones.
  runs=$({ grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" || true; } |
    awk '{s += $2} END {print s + 0}')
  # With -fork the parent's status lines carry the total instead.
  [ "$runs" -eq 0 ] && runs=$({ grep -o '^#[0-9]*' "$log" || true; } | tail -1 | tr -d '#')
  cov=$({ grep -o 'cov: [0-9]*' "$log" || true; } | tail -1 | awk '{print $2}')
  echo "$t: $runs executions in ${seconds}s, coverage ${cov:-?}, corpus $(ls "$corpus" | wc -l) inputs, status $rc"
  if [ $rc -ne 0 ]; then
    failed=1
    echo "$t: FINDING, see $log and $findings/" >&2
    grep -E 'ERROR|SUMMARY|runtime error|deadly signal' "$log" | head -5 >&2 || true
  fi
done
exit $failed
