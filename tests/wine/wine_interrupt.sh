#!/usr/bin/env bash
# orvalis.exe interrupted under wine, with the temporary files of a set
# standing: every portrait written over an earlier run's waits under a
# temporary name (.FACE_000.BMP.PID-RANDOM.part) until its set is whole,
# and the run is held there by its pause point (ORVALIS_TEST_PAUSE).
#   1. Ctrl-C (wine passes SIGINT to the console control handler): the run
#      ends, no temporary file stays, the earlier run's pictures stay whole.
#   2. The process ended outright (SIGKILL): its temporary files stay; the
#      next run removes them, says how many, and writes the set whole.
#   3. Another run sweeping the folder meanwhile spares a live run's files;
#      both runs end well, and the folder holds the set whole.
#   4. A symbolic link planted at a picture's name is replaced by the
#      picture; what it points at is left alone.
# usage: wine_interrupt.sh WINE WINESERVER PREFIX ORVALIS.EXE DATA.0 WORK
set -uo pipefail
wine=$1 wineserver=$2 prefix=$3 exe=$4 archive=$5 work=$6
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
flag=$work/paused
faults=0
fault() {
  echo "FAULT: $*"
  faults=$((faults + 1))
}

orvalis() {
  "$wine" "$exe" "$@" </dev/null
}

# The portraits of an earlier run, and their bytes to hold the folder to.
orvalis extract -q --set portraits --out out "$archive" || exit 1
sums=$(cd out/portraits && sha256sum FACE_*.BMP)
[ "$(ls out/portraits | wc -l)" = 140 ] || exit 1

# Starts a run over them in the background, held when its set is to be
# settled; waits (a minute at most) until it is.
start_paused() {
  rm -f "$flag"
  ORVALIS_TEST_PAUSE="portraits:$flag" "$wine" "$exe" extract -q --jobs 2 --set portraits \
    --out out "$archive" </dev/null >run.out 2>run.err &
  pid=$!
  for _ in $(seq 600); do
    [ -e "$flag" ] && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "the run did not come to its pause point"
  cat run.err
  exit 1
}

temps() {
  ls -A out/portraits | grep -c '^\.FACE_.*\.part$'
}

whole_set() {
  [ "$(cd out/portraits && sha256sum FACE_*.BMP)" = "$sums" ] && [ "$(ls -A out/portraits | wc -l)" = 140 ]
}

# 1. Ctrl-C.
start_paused
[ "$(temps)" = 140 ] || fault "Ctrl-C: $(temps) temporary files before it, not 140"
kill -INT "$pid"
wait "$pid"
status=$?
rm -f "$flag"
[ "$status" = 58 ] || fault "Ctrl-C: status $status, not 58 (0xC000013A, STATUS_CONTROL_C_EXIT)"
[ "$(temps)" = 0 ] || fault "Ctrl-C left $(temps) temporary files"
whole_set || fault "Ctrl-C: the earlier run's portraits are not as they were"

# 2. The process ended outright, then the next run.
start_paused
kill -KILL "$pid"
wait "$pid"
rm -f "$flag"
left=$(temps)
[ "$left" = 140 ] || fault "SIGKILL left $left temporary files, not 140"
orvalis extract --set portraits --out out "$archive" >next.out 2>next.err
status=$?
[ "$status" = 0 ] || fault "the next run: status $status"
grep -qF "orvalis: removed 140 temporary files of runs that ended before finishing from out\\portraits" \
  next.err || fault "the next run did not say what it removed: $(head -c 300 next.err)"
[ "$(temps)" = 0 ] || fault "the next run left $(temps) temporary files"
whole_set || fault "the next run did not write the set whole"

# 3. A sweep beside a live run.
start_paused
orvalis extract -q --set portraits --out out "$archive" >beside.out 2>beside.err
status=$?
[ "$status" = 0 ] || fault "the run beside: status $status"
grep -q 'removed' beside.err && fault "the run beside removed a live run's files: $(cat beside.err)"
[ "$(temps)" = 140 ] || fault "the live run's temporary files are $(temps), not 140"
rm -f "$flag"
wait "$pid"
status=$?
[ "$status" = 0 ] || fault "the live run: status $status: $(cat run.err)"
[ "$(temps)" = 0 ] || fault "the two runs left $(temps) temporary files"
whole_set || fault "the two runs did not leave the set whole"

# 4. A link at a picture's name.
echo "not to be written through" >victim
rm out/portraits/FACE_000.BMP
ln -s ../../victim out/portraits/FACE_000.BMP
orvalis extract -q --set portraits --out out "$archive" || fault "over a link: status $?"
[ "$(cat victim)" = "not to be written through" ] || fault "the picture was written through the link"
[ -L out/portraits/FACE_000.BMP ] && fault "the link still stands at FACE_000.BMP"
whole_set || fault "over a link: the set is not whole"

if [ "$faults" != 0 ]; then
  echo "$faults faults"
  exit 1
fi
echo "Ctrl-C, SIGKILL, a sweep beside a live run, a link planted: only whole files left"
