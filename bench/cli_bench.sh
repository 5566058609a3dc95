#!/usr/bin/env bash
# Times the tools against a floor: a program that writes the same number of
# files with the same sizes, one open, write and close each (bench/floor.cpp),
# from one thread, or from as many threads as the tool takes jobs by default
# (the parallel floor, the files in the folders of their sets).
#   bench/cli_bench.sh [RUNS]   (default 11 runs of every row)
# Two archives: the sample (orvalis-mksample) and the same sample with random
# bytes for pixels (--random-pixels), which hardly compress. Two output
# folders: one on tmpfs (/dev/shm) and one on disk (under /var/tmp); set
# BENCH_TMPFS or BENCH_DISK to others. BENCH_ONLY=REGEX keeps the rows whose
# name matches (the floors they are compared with always run).
#
# The runs are interleaved: each round runs every row once, in turn, each
# into an empty folder (or, for re-extraction, into the files of a run made
# just before). A row's ratio is taken against its reference of the same
# round, and the table shows the median ratio and its range, so that load
# from other work on the machine falls on a row and its reference alike. The
# load average is printed before and after. A row may take as its reference the
# best of several rows, the one of the smallest median (the best --jobs N on two
# processors), and a row may be another's times against a second reference. The runs on two
# processors take the processors BENCH_TWO_CPUS names (default 0,1), by taskset.
# BENCH_BEFORE=DIR, a build folder of an earlier commit (with orvalis and
# orvalis-extract in it): every row of the tools runs with those programs too,
# in the same rounds, as "before: ROW", against the same floors.
# The interactive tool's rows need a private mount namespace (unshare), as the
# tests do; without one they are left out.
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-11}"
only="${BENCH_ONLY:-.}"
build=build-bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVALIS_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target orvalis orvalis-extract orvalis-mksample >/dev/null
work="$(mktemp -d)"
tmpfs_root="$(mktemp -d "${BENCH_TMPFS:-/dev/shm}/orvalis-bench.XXXXXX")"
disk_root="$(mktemp -d "${BENCH_DISK:-/var/tmp}/orvalis-bench.XXXXXX")"
trap 'rm -rf "$work" "$tmpfs_root" "$disk_root"' EXIT
c++ -O2 -pthread -o "$work/floor" bench/floor.cpp
c++ -O2 -o "$work/copy_floor" bench/copy_floor.cpp
cli="$PWD/$build/orvalis"
# The menu answers of the sets the dialogue asks the palette-0 question of.
pal0_answers=" $("$cli" sets | awk '$4 == "pal0" {printf "%s ", $1}')"
tool="$PWD/$build/orvalis-extract"
# The tool's default, as its help says it: the processors it may run on.
jobs="$("$cli" extract --help | sed -n 's/.*--jobs INT:INT in \[1 - 1024\]=\([0-9]*\).*/\1/p')"
two="taskset -c ${BENCH_TWO_CPUS:-0,1}"

"$build/orvalis-mksample" "$work/sample" >/dev/null
"$build/orvalis-mksample" --random-pixels 1 "$work/random" >/dev/null
xorriso -as mkisofs -quiet -o "$work/sample.iso" "$work/sample" 2>/dev/null

# Sizes of the files each run writes, one a line; for the parallel floor, with
# the folder of each, in the order of the sets.
for archive in sample random; do
  "$cli" list --set all "$work/$archive" | awk '{print $(NF-1)}' | tr -d , >"$work/$archive.bmp"
  "$cli" list --set all "$work/$archive" |
    awk '{split($1, path, "/"); print $(NF-1), path[1]}' | tr -d , >"$work/$archive.bmp-folders"
  "$cli" extract -q --format png --out "$work/png-$archive" "$work/$archive"
  find "$work/png-$archive" -type f -name '*.PNG' -printf '%s\n' >"$work/$archive.png"
  find "$work/png-$archive" -type f -name '*.PNG' -printf '%P %s\n' | sort |
    awk '{split($1, path, "/"); print $2, path[1]}' >"$work/$archive.png-folders"
  rm -rf "$work/png-$archive"
  for answer in 1 2 3 4 5 6 7 8; do
    "$cli" list --set "$answer" "$work/$archive" | awk '{print $(NF-1)}' | tr -d , \
      >"$work/$archive.menu$answer"
  done
done

# Every picture of the sample changed, for inject: the pictures of the
# random-pixel archive, which has the sample's layout.
"$cli" extract -q --out "$work/edited" "$work/random"
# The sample as BMP and as PNG, for verify.
"$cli" extract -q --out "$work/bmp-sample" "$work/sample"
"$cli" extract -q --format png --out "$work/png-sample" "$work/sample"

can_unshare=0
unshare --mount --propagation private true 2>/dev/null && can_unshare=1

# Rows: name, reference row ("" for a floor; "ROW|ROW|...": of those, the one
# of the smallest median), folder, preparation (fresh: an empty folder; again: the
# folder holds the files of the same command run just before), command run in
# the folder ("=ROW": not run, the times of that row).
names=() refs=() folders=() preps=() commands=()
row() {
  names+=("$1") refs+=("$2") folders+=("$3") preps+=("$4") commands+=("$5")
}
floor_of() { echo "'$work/floor' . <'$work/$1'"; }
parallel_floor_of() { echo "'$work/floor' . $jobs <'$work/$1'"; }

for archive in sample random; do
  for place in tmpfs disk; do
    folder="${place}_root"
    folder="${!folder}/$archive"
    at="$archive, $place:"
    data="$work/$archive/DATA.0"
    row "$at floor" "" "$folder" fresh "$(floor_of "$archive.bmp")"
    row "$at floor, PNG sizes" "" "$folder" fresh "$(floor_of "$archive.png")"
    row "$at floor over its earlier files" "" "$folder" again "$(floor_of "$archive.bmp")"
    row "$at parallel floor, $jobs threads" "" "$folder" fresh \
      "$(parallel_floor_of "$archive.bmp-folders")"
    row "$at parallel floor, PNG sizes, $jobs threads" "" "$folder" fresh \
      "$(parallel_floor_of "$archive.png-folders")"
    # What one folder for every file costs the floor, as --flat has it.
    row "$at parallel floor, one folder, $jobs threads" "$at parallel floor, $jobs threads" \
      "$folder" fresh "$(parallel_floor_of "$archive.bmp")"
    row "$at BMP --jobs 1" "$at floor" "$folder" fresh "'$cli' extract -q --jobs 1 '$data'"
    row "$at BMP, $jobs jobs" "$at floor" "$folder" fresh "'$cli' extract -q '$data'"
    row "$at BMP, $jobs jobs (x parallel floor)" "$at parallel floor, $jobs threads" "" "" \
      "=$at BMP, $jobs jobs"
    row "$at PNG --jobs 1" "$at floor, PNG sizes" "$folder" fresh \
      "'$cli' extract -q --jobs 1 --format png '$data'"
    row "$at PNG, $jobs jobs" "$at floor, PNG sizes" "$folder" fresh \
      "'$cli' extract -q --format png '$data'"
    row "$at PNG, $jobs jobs (x parallel floor)" "$at parallel floor, PNG sizes, $jobs threads" \
      "" "" "=$at PNG, $jobs jobs"
    # --flat finds the names two sets would share as it plans the files.
    row "$at BMP --jobs 1 --flat" "$at BMP --jobs 1" "$folder" fresh \
      "'$cli' extract -q --jobs 1 --flat '$data'"
    row "$at BMP, $jobs jobs, --flat" "$at BMP, $jobs jobs" "$folder" fresh \
      "'$cli' extract -q --flat '$data'"
    row "$at PNG, $jobs jobs, --flat" "$at PNG, $jobs jobs" "$folder" fresh \
      "'$cli' extract -q --flat --format png '$data'"
    # On two processors, the default against the best number of jobs.
    for format in bmp png; do
      upper="${format^^}"
      best=""
      for n in 1 2 3 4; do
        row "$at $upper on 2 processors, --jobs $n" "" "$folder" fresh \
          "$two '$cli' extract -q --jobs $n --format $format '$data'"
        best+="${best:+|}$at $upper on 2 processors, --jobs $n"
      done
      row "$at $upper on 2 processors, default jobs" "$best" "$folder" fresh \
        "$two '$cli' extract -q --format $format '$data'"
    done
    row "$at BMP --jobs 1 over an earlier run" "$at BMP --jobs 1" "$folder" again \
      "'$cli' extract -q --jobs 1 '$data'"
    row "$at BMP, $jobs jobs, over an earlier run" "$at BMP, $jobs jobs" "$folder" again \
      "'$cli' extract -q '$data'"
    if [ "$archive" = sample ]; then
      row "$at BMP --jobs 1 from the disc image" "$at BMP --jobs 1" "$folder" fresh \
        "'$cli' extract -q --jobs 1 '$work/sample.iso'"
      row "$at inject every picture (all changed)" "$at BMP, $jobs jobs" "$folder" fresh \
        "'$cli' inject --pictures '$work/edited' --out NEW.0 '$data'"
      row "$at inject, all changed, and --patch" "$at inject every picture (all changed)" \
        "$folder" fresh \
        "'$cli' inject --pictures '$work/edited' --out NEW.0 --patch NEW.vcdiff '$data'"
      # Both decoded, nothing written: DATA.0 against the disc image.
      row "$at diff of two sources" "$at BMP, $jobs jobs" "$folder" fresh \
        "'$cli' diff '$data' '$work/sample.iso'"
      row "$at verify of the BMP files" "$at BMP, $jobs jobs" "$folder" fresh \
        "'$cli' verify '$data' '$work/bmp-sample'"
      row "$at verify of the PNG files" "$at PNG, $jobs jobs" "$folder" fresh \
        "'$cli' verify '$data' '$work/png-sample'"
      # The least that writing a new archive costs: the copy alone.
      row "$at floor: a copy of DATA.0" "" "$folder" fresh "'$work/copy_floor' '$data' NEW.0"
      row "$at inject, all changed, against the copy" "$at floor: a copy of DATA.0" "$folder" \
        fresh "'$cli' inject --pictures '$work/edited' --out NEW.0 '$data'"
    fi
    if [ "$can_unshare" = 1 ]; then
      drive="mount -t tmpfs bench /mnt && mkdir /mnt/q && mount --bind '$work/$archive' /mnt/q"
      for answer in 1 2 3 4 5 6 7 8; do
        pal0=""
        case "$pal0_answers" in *" $answer "*) pal0='n\n' ;; esac
        # The floor runs in a namespace with the drive mounted too, which
        # costs some milliseconds: menu 3's files take no longer to write.
        row "$at floor of menu $answer" "" "$folder" fresh \
          "unshare --mount --propagation private sh -c \"$drive && $(floor_of "$archive.menu$answer")\""
        row "$at orvalis-extract, menu $answer" "$at floor of menu $answer" "$folder" fresh \
          "unshare --mount --propagation private sh -c \"$drive && printf 'q\\n$answer\\n$pal0' | '$tool'\""
      done
    fi
  done
done

# The same rows with the programs of an earlier build, each run right after
# its own: the references that are rows of the tools become theirs too.
if [ -n "${BENCH_BEFORE:-}" ]; then
  before_cli="$(cd "$BENCH_BEFORE" && pwd)/orvalis"
  before_tool="$(cd "$BENCH_BEFORE" && pwd)/orvalis-extract"
  declare -A of_tools=()
  for i in "${!names[@]}"; do
    [[ "${commands[$i]}" == *"'$cli'"* || "${commands[$i]}" == *"'$tool'"* ||
      "${commands[$i]:0:1}" == = ]] && of_tools["${names[$i]}"]=1
  done
  now_names=("${names[@]}") now_refs=("${refs[@]}") now_folders=("${folders[@]}")
  now_preps=("${preps[@]}") now_commands=("${commands[@]}")
  names=() refs=() folders=() preps=() commands=()
  for i in "${!now_names[@]}"; do
    row "${now_names[$i]}" "${now_refs[$i]}" "${now_folders[$i]}" "${now_preps[$i]}" \
      "${now_commands[$i]}"
    [ -n "${of_tools[${now_names[$i]}]:-}" ] || continue
    IFS='|' read -r -a row_refs <<<"${now_refs[$i]}"
    ref=""
    for r in "${row_refs[@]}"; do
      [ -n "${of_tools[$r]:-}" ] && r="before: $r"
      ref+="${ref:+|}$r"
    done
    command="${now_commands[$i]//"'$cli'"/"'$before_cli'"}"
    command="${command//"'$tool'"/"'$before_tool'"}"
    [ "${command:0:1}" = = ] && command="=before: ${command:1}"
    row "before: ${now_names[$i]}" "$ref" "${now_folders[$i]}" "${now_preps[$i]}" "$command"
  done
fi

# Which rows run: those BENCH_ONLY names, their references and the rows
# whose times they take.
declare -A wanted=()
for i in "${!names[@]}"; do
  if [[ "${names[$i]}" =~ $only ]]; then
    wanted["${names[$i]}"]=1
    IFS='|' read -r -a row_refs <<<"${refs[$i]}"
    for ref in "${row_refs[@]}"; do wanted["$ref"]=1; done
    [ "${commands[$i]:0:1}" = = ] && wanted["${commands[$i]:1}"]=1
  fi
done

# run_row I: runs row I once and appends its wall time (ns) to its file.
run_row() {
  local i="$1" folder="${folders[$1]}" start end
  rm -rf "$folder" && mkdir -p "$folder"
  if [ "${preps[$i]}" = again ]; then
    (cd "$folder" && sh -c "${commands[$i]}") >/dev/null 2>&1 </dev/null ||
      { echo "failed: ${commands[$i]}" >&2; exit 1; }
  fi
  start=$(date +%s%N)
  (cd "$folder" && sh -c "${commands[$i]}") >/dev/null 2>&1 </dev/null ||
    { echo "failed: ${commands[$i]}" >&2; exit 1; }
  end=$(date +%s%N)
  echo $((end - start)) >>"$work/times.$i"
}

load_before="$(cut -d' ' -f1-3 /proc/loadavg)"
for round in $(seq "$runs"); do
  for i in "${!names[@]}"; do
    [ -n "${wanted[${names[$i]}]:-}" ] && [ "${commands[$i]:0:1}" != = ] && run_row "$i"
  done
done
load_after="$(cut -d' ' -f1-3 /proc/loadavg)"

index_of() {
  local i
  for i in "${!names[@]}"; do [ "${names[$i]}" = "$1" ] && echo "$i" && return; done
}
# times_of I: the file of row I's times (those of the row it takes them from).
times_of() {
  local command="${commands[$1]}"
  if [ "${command:0:1}" = = ]; then times_of "$(index_of "${command:1}")"; else echo "$work/times.$1"; fi
}
# median FILE: the median of the numbers in FILE.
median() { sort -g "$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# ref_row REF: the reference row, of several the one of the smallest median
# (taking the fastest of them in each round would favour the reference).
ref_row() {
  local ref best="" best_median="" m
  IFS='|' read -r -a row_refs <<<"$1"
  for ref in "${row_refs[@]}"; do
    m="$(median "$(times_of "$(index_of "$ref")")")"
    if [ -z "$best" ] || awk -v a="$m" -v b="$best_median" 'BEGIN { exit !(a < b) }'; then
      best="$ref" best_median="$m"
    fi
  done
  echo "$best"
}
# Whether every row of the reference was run.
refs_wanted() {
  local ref
  IFS='|' read -r -a row_refs <<<"$1"
  for ref in "${row_refs[@]}"; do [ -n "${wanted[$ref]:-}" ] || return 1; done
}
count() { awk '{n++; s += $1} END {printf "%d files, %.1f MB", n, s / 1e6}' "$work/$1"; }
printf 'sample: %s BMP, %s PNG; random pixels: %s BMP, %s PNG\n' \
  "$(count sample.bmp)" "$(count sample.png)" "$(count random.bmp)" "$(count random.png)"
printf '%d processors; %d rounds; load average %s before, %s after\n' \
  "$(nproc)" "$runs" "$load_before" "$load_after"
printf 'ms: median (min-max) of the rounds; x ref: median (min-max) of the ratios\n'
printf 'to the reference row of the same round\n\n'
# stats FILE: median (min-max) of the numbers in FILE, times SCALE.
stats() {
  sort -g "$1" | awk -v scale="$2" -v form="$3" '{ v[NR] = $1 * scale }
    END { printf form, v[int((NR + 1) / 2)], v[1], v[NR] }'
}
printf '%-64s %-22s %-20s %s\n' "row" "ms" "x ref" "ref"
for i in "${!names[@]}"; do
  [ -n "${wanted[${names[$i]}]:-}" ] || continue
  times="$(times_of "$i")"
  printf '%-64s %-22s' "${names[$i]}" "$(stats "$times" 1e-6 '%.1f (%.1f-%.1f)')"
  ref="${refs[$i]}"
  # A row kept only as another's reference may have its own reference left out.
  if [ -n "$ref" ] && refs_wanted "$ref"; then
    IFS='|' read -r -a row_refs <<<"$ref"
    ref="$(ref_row "$ref")"
    paste "$times" "$(times_of "$(index_of "$ref")")" | awk '{print $1 / $2}' >"$work/ratios"
    [ "${#row_refs[@]}" -gt 1 ] && ref="the best of ${#row_refs[@]}: $ref"
    printf ' %-20s %s' "$(stats "$work/ratios" 1 '%.2f (%.2f-%.2f)')" "$ref"
  fi
  printf '\n'
done
