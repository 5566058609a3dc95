#!/usr/bin/env bash
# Runs every menu entry of the interactive tool, and `orvalis extract --set all`,
# on the full sample archive under valgrind memcheck. Any memory error, any
# leak (still-reachable blocks included) or an unclean exit fails the script.
# usage: tools/valgrind-check.sh [BUILD_DIR]      (default: build-valgrind; CI passes build)
# Needs root or user namespaces: the sample is mounted as drive q.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-valgrind}"
bash tools/install-deps.sh
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j "$(nproc)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build/orvalis-mksample" "$work/drive" >/dev/null
ns=(unshare --mount --propagation private)
[ "$(id -u)" -eq 0 ] || ns=(unshare --mount --map-root-user --propagation private)
vg=(valgrind --tool=memcheck --error-exitcode=99 --leak-check=full --show-leak-kinds=all
  --errors-for-leak-kinds=all --track-fds=no -q)

failed=0
check() {  # name, log, status, expected status
  if [ "$3" -ne "$4" ] || [ -s "$2" ]; then
    echo "$1: FAILED (status $3, expected $4)"
    cat "$2"
    failed=1
  else
    echo "$1: clean ($(find "$work/out" -type f | wc -l) files)"
  fi
}

# The menu answers of the sets the dialogue asks the palette-0 question of.
pal0_answers=" $("$build/orvalis" sets | awk '$4 == "pal0" {printf "%s ", $1}')"
for answer in 1 2 3 4 5 6 7 8; do
  input="q\n$answer\n"
  case "$pal0_answers" in *" $answer "*) input="${input}y\n" ;; esac
  rm -rf "$work/out" && mkdir "$work/out"
  set +e
  printf "$input" | "${ns[@]}" sh -c '
    mount -t tmpfs valgrind-check /mnt && mkdir /mnt/q && mount --bind "$1" /mnt/q || exit 125
    cd "$2" && shift 2 && exec "$@"' sh "$work/drive" "$work/out" \
    "${vg[@]}" --log-file="$work/log" "$(realpath "$build/orvalis-extract")" >/dev/null
  status=$?
  set -e
  check "menu entry $answer" "$work/log" "$status" 0
done

rm -rf "$work/out" && mkdir "$work/out"
set +e
"${vg[@]}" --log-file="$work/log" "$build/orvalis" extract --quiet --set all --out "$work/out" \
  "$work/drive/DATA.0" >/dev/null
status=$?
set -e
check "orvalis extract --set all" "$work/log" "$status" 0
exit $failed
