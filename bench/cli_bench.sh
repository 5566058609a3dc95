#!/usr/bin/env bash
# Times the tools on the sample archive against a floor: a program that writes
# the same number of files with the same sizes (bench/floor.cpp). Prints each
# time and its ratio to the floor.
#   bench/cli_bench.sh [RUNS]   (default 20 runs each; the mean is shown)
# The interactive tool's runs need a private mount namespace (unshare), as the
# tests do; without one they are left out.
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-20}"
build=build-bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVALIS_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target orvalis orvalis-extract orvalis-mksample >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
c++ -O2 -o "$work/floor" bench/floor.cpp
"$build/orvalis-mksample" "$work/disc" >/dev/null
xorriso -as mkisofs -quiet -o "$work/disc.iso" "$work/disc"
cli="$PWD/$build/orvalis"
out="$work/out"

# mean_ns COMMAND...: the mean wall time of RUNS runs, each into an empty $out.
mean_ns() {
  local total=0 start end
  for _ in $(seq "$runs"); do
    rm -rf "$out" && mkdir -p "$out"
    start=$(date +%s%N)
    (cd "$out" && "$@") >/dev/null 2>&1 </dev/null || { echo "failed: $*" >&2; exit 1; }
    end=$(date +%s%N)
    total=$((total + end - start))
  done
  echo $((total / runs))
}

"$cli" list --set all "$work/disc/DATA.0" | awk '{print $(NF-1)}' >"$work/sizes"
files=$(wc -l <"$work/sizes")
floor=$(mean_ns sh -c "'$work/floor' . <'$work/sizes'")
printf '%d files, %d bytes; %d runs each\n' "$files" "$(paste -sd+ "$work/sizes" | bc)" "$runs"
printf '%-44s %10s %8s\n' "run" "ms" "x floor"
show() {
  awk -v name="$1" -v ns="$2" -v floor="$floor" \
    'BEGIN { printf "%-44s %10.2f %8.2f\n", name, ns / 1e6, ns / floor }'
}
show "floor (same files, same sizes)" "$floor"

if unshare --mount --propagation private true 2>/dev/null; then
  drive="mount -t tmpfs bench /mnt && mkdir /mnt/q && mount --bind '$work/disc' /mnt/q"
  for answer in $("$cli" info "$work/disc" | awk '$1 ~ /^[1-8]$/ {print $1}'); do
    pal0=""
    case "$answer" in 6 | 7 | 8) pal0="n\n" ;; esac
    ns=$(mean_ns unshare --mount --propagation private sh -c \
      "$drive && printf 'q\n$answer\n$pal0' | '$PWD/$build/orvalis-extract'")
    show "orvalis-extract, menu $answer" "$ns"
  done
fi

for format in bmp png; do
  show "orvalis extract --jobs 1, $format" \
    "$(mean_ns "$cli" extract -q --jobs 1 --format "$format" "$work/disc/DATA.0")"
  show "orvalis extract (jobs $(nproc)), $format" \
    "$(mean_ns "$cli" extract -q --format "$format" "$work/disc/DATA.0")"
done
file_ns=$(mean_ns "$cli" extract -q --jobs 1 "$work/disc/DATA.0")
iso_ns=$(mean_ns "$cli" extract -q --jobs 1 "$work/disc.iso")
show "orvalis extract --jobs 1, from the file" "$file_ns"
show "orvalis extract --jobs 1, from the image" "$iso_ns"
awk -v a="$iso_ns" -v b="$file_ns" 'BEGIN { printf "image / file: %.3f\n", a / b }'
