#!/usr/bin/env bash
# Times orvalis.exe under wine against the Linux orvalis built from the same
# sources, on the same machine and in the same rounds: extract of the whole
# sample as BMP and as PNG, each into an empty folder on tmpfs; and
# orvalis.exe against the interactive tool under wine on one set (the
# portraits and the event pictures, menu answers 2 and 1), where the goal is
# to be no slower.
#   bench/wine_bench.sh [ROUNDS]   (default 11)
# Each round runs every row once, in turn; a row's ratio is taken against
# its reference in the same round, and the table shows the median time, the
# median ratio and the range of the ratios. wine runs with a prefix of its
# own (made on the first run, kept in build-wine-bench/) and one persistent
# wineserver; "orvalis.exe --version" is wine's start-up alone.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds="${1:-11}"
bash tools/install-deps.sh g++-mingw-w64-x86-64 libz-mingw-w64-dev wine64 >/dev/null
linux=build-bench
windows=build-wine-bench
build_jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
cmake -S . -B "$linux" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVALIS_TESTS=OFF >/dev/null
cmake --build "$linux" -j "$build_jobs" --target orvalis orvalis-mksample >/dev/null
cmake -S . -B "$windows" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVALIS_TESTS=OFF \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake >/dev/null
cmake --build "$windows" -j "$build_jobs" --target orvalis orvalis-extract >/dev/null

export WINEPREFIX="$PWD/$windows/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
work="$(mktemp -d)"
out_root="$(mktemp -d "${BENCH_TMPFS:-/dev/shm}/orvalis-wine-bench.XXXXXX")"
trap '"$wineserver" -k 2>/dev/null; rm -rf "$work" "$out_root"' EXIT
"$linux/orvalis-mksample" "$work/sample" >/dev/null
if [ ! -e "$WINEPREFIX/system.reg" ]; then
  "$wine" wineboot -i </dev/null >/dev/null 2>&1
  "$wineserver" -w
fi
rm -f "$WINEPREFIX/dosdevices/q:"
ln -s "$work/sample" "$WINEPREFIX/dosdevices/q:"
"$wineserver" -p
"$wine" cmd.exe /c exit 0 </dev/null >/dev/null 2>&1

cli="$PWD/$linux/orvalis"
exe="$PWD/$windows/orvalis.exe"
tool="$PWD/$windows/orvalis-extract.exe"
data="$work/sample/DATA.0"
jobs="$(nproc)"
printf 'q\r\n2\r\n' >"$work/menu2"
printf 'q\r\n1\r\n' >"$work/menu1"

# name, reference ("" for none), command run in an empty folder
names=() refs=() commands=()
row() { names+=("$1") refs+=("$2") commands+=("$3"); }
row "wine start-up (orvalis.exe --version)" "" "'$wine' '$exe' --version"
row "Linux orvalis, BMP, $jobs jobs" "" "'$cli' extract -q '$data'"
row "orvalis.exe under wine, BMP, $jobs jobs" "Linux orvalis, BMP, $jobs jobs" \
  "'$wine' '$exe' extract -q '$data'"
row "Linux orvalis, PNG, $jobs jobs" "" "'$cli' extract -q --format png '$data'"
row "orvalis.exe under wine, PNG, $jobs jobs" "Linux orvalis, PNG, $jobs jobs" \
  "'$wine' '$exe' extract -q --format png '$data'"
row "interactive tool under wine, menu 2" "" "'$wine' '$tool' <'$work/menu2'"
row "orvalis.exe under wine, portraits" "interactive tool under wine, menu 2" \
  "'$wine' '$exe' extract -q --flat --set portraits '$data'"
row "interactive tool under wine, menu 1" "" "'$wine' '$tool' <'$work/menu1'"
row "orvalis.exe under wine, events" "interactive tool under wine, menu 1" \
  "'$wine' '$exe' extract -q --flat --set events '$data'"

declare -A times
for ((round = 0; round < rounds; ++round)); do
  for i in "${!names[@]}"; do
    folder="$out_root/run"
    rm -rf "$folder" && mkdir -p "$folder"
    start=$(date +%s%N)
    (cd "$folder" && eval "${commands[$i]}" >/dev/null 2>&1)
    end=$(date +%s%N)
    times[$i,$round]=$(((end - start) / 1000))
  done
done

median() { sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
printf '%-48s %10s %12s %14s\n' "Run ($rounds rounds)" "median ms" "x reference" "ratio range"
for i in "${!names[@]}"; do
  ms=$(for ((r = 0; r < rounds; ++r)); do echo "${times[$i,$r]}"; done | median)
  ratio="" range=""
  if [ -n "${refs[$i]}" ]; then
    for j in "${!names[@]}"; do [ "${names[$j]}" = "${refs[$i]}" ] && ref=$j; done
    ratios=$(for ((r = 0; r < rounds; ++r)); do
      awk -v a="${times[$i,$r]}" -v b="${times[$ref,$r]}" 'BEGIN {printf "%.3f\n", a / b}'
    done)
    ratio=$(echo "$ratios" | median)
    range="$(echo "$ratios" | sort -g | head -1)–$(echo "$ratios" | sort -g | tail -1)"
  fi
  printf '%-48s %10.1f %12s %14s\n' "${names[$i]}" "$(awk -v u="$ms" 'BEGIN {print u / 1000}')" \
    "$ratio" "$range"
done
