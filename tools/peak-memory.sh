#!/usr/bin/env bash
# Peak memory (maximum resident set size, by /usr/bin/time -v) of each menu
# entry of the interactive tool and of `orvalis extract --set all`, on the
# full sample archive, then of menu entry 7 and of `orvalis list`, `info` and
# `extract` on the sample with the picture bomb (a soldier bank describing
# some 42 million pictures), then of `orvalis inject --dry-run` given hostile
# picture files, as a Markdown table.
# usage: tools/peak-memory.sh [BUILD_DIR]      (default: build-release)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-release}"
bash tools/install-deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVALIS_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build/orvalis-mksample" "$work/drive" >/dev/null
"$build/orvalis-mksample" --picture-bomb "$work/bomb" >/dev/null
ns=(unshare --mount --propagation private)
[ "$(id -u)" -eq 0 ] || ns=(unshare --mount --map-root-user --propagation private)

peak() {  # the "Maximum resident set size" of a /usr/bin/time -v log, in KiB
  sed -n 's/.*Maximum resident set size (kbytes): //p' "$1"
}

echo "| Run | Files | Peak resident memory |"
echo "|---|---:|---:|"
# The menu answers of the sets the dialogue asks the palette-0 question of.
pal0_answers=" $("$build/orvalis" sets | awk '$4 == "pal0" {printf "%s ", $1}')"
menu_entry() {  # answer, drive folder, label
  local input="q\n$1\n"
  case "$pal0_answers" in *" $1 "*) input="${input}y\n" ;; esac
  rm -rf "$work/out" && mkdir "$work/out"
  printf "$input" | "${ns[@]}" sh -c '
    mount -t tmpfs peak-memory /mnt && mkdir /mnt/q && mount --bind "$1" /mnt/q || exit 125
    cd "$2" && shift 2 && exec "$@"' sh "$2" "$work/out" \
    /usr/bin/time -v -o "$work/time" "$(realpath "$build/orvalis-extract")" >/dev/null || true
  echo "| $3 | $(find "$work/out" -type f | wc -l) | $(peak "$work/time") KiB |"
}
for answer in 1 2 3 4 5 6 7 8; do menu_entry "$answer" "$work/drive" "menu entry $answer"; done
for jobs in 1 default; do
  rm -rf "$work/out" && mkdir "$work/out"
  args=(--jobs "$jobs")
  label="--jobs 1"
  if [ "$jobs" = default ]; then args=() && label="(one job per processor: $(nproc))"; fi
  /usr/bin/time -v -o "$work/time" "$build/orvalis" extract --quiet "${args[@]}" --set all \
    --out "$work/out" "$work/drive/DATA.0" >/dev/null || true
  echo "| orvalis extract --set all $label | $(find "$work/out" -type f | wc -l) | $(peak "$work/time") KiB |"
done
menu_entry 7 "$work/bomb" "picture bomb: menu entry 7"
for command in list info extract; do
  rm -rf "$work/out" && mkdir "$work/out"
  args=()
  [ "$command" = extract ] && args=(--quiet --out "$work/out")
  /usr/bin/time -v -o "$work/time" "$build/orvalis" "$command" "${args[@]}" \
    "$work/bomb/DATA.0" >/dev/null 2>&1 || true
  echo "| picture bomb: orvalis $command | $(find "$work/out" -type f | wc -l) | $(peak "$work/time") KiB |"
done

# `orvalis inject --dry-run` on the sample extracted as PNG, with a hostile
# picture file (tests/support/hostile_pictures.py) in turn at EV001's name,
# then four of them at once in four sets.
"$build/orvalis" extract --quiet --format png --out "$work/pics" "$work/drive/DATA.0"
cp "$work/pics/events/EV001.PNG" "$work/EV001.PNG"
hostile() {  # kind, file, count of text chunks
  /usr/bin/python3 tests/support/hostile_pictures.py "$1" "$2" "$work/EV001.PNG" "$3"
}
inject_peak() {  # label
  /usr/bin/time -v -o "$work/time" "$build/orvalis" inject --dry-run --pictures "$work/pics" \
    --out "$work/new.0" "$work/drive/DATA.0" >/dev/null 2>&1 || true
  echo "| $1 | 0 | $(peak "$work/time") KiB |"
}
inject_peak "orvalis inject --dry-run, the files as extracted (PNG)"
cases=("splt-claim 0 184-byte PNG, sPLT claiming 1.9 GB"
  "ztxt 60 460 KB PNG, 60 zTXt of 7.9 MB inflated"
  "itxt 1000 7.7 MB PNG, 1000 iTXt of 7.9 MB inflated"
  "big-png 0 33 KB 1-bit PNG of 16384 x 16384"
  "big-rgba 0 261 KB RGBA PNG of 8192 x 8192"
  "big-bmp 0 33 MB 1-bit BMP of 16384 x 16384")
for c in "${cases[@]}"; do
  read -r kind count label <<<"$c"
  name=EV001.PNG
  [ "$kind" = big-bmp ] && name=EV001.BMP
  rm "$work/pics/events/EV001.PNG"
  hostile "$kind" "$work/pics/events/$name" "$count"
  inject_peak "inject --dry-run, hostile EV001: $label"
  rm "$work/pics/events/$name"
  cp "$work/EV001.PNG" "$work/pics/events/EV001.PNG"
done
four=("splt-claim portraits/FACE_000" "ztxt events/EV002" "big-png items/ITEM_01"
  "big-bmp battle/FLD001_1")
for c in "${four[@]}"; do
  read -r kind picture <<<"$c"
  rm "$work/pics/$picture.PNG"
  name="$picture.PNG"
  [ "$kind" = big-bmp ] && name="$picture.BMP"
  hostile "$kind" "$work/pics/$name" 60
done
inject_peak "inject --dry-run, four hostile files in four sets"
