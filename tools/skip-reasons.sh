#!/usr/bin/env bash
# Names every test that skipped in a ctest run, with the reason it gave
# (GoogleTest's "FILE:LINE: Skipped" and the line after it), so that a skip
# is seen in the summary and not only under `ctest -V`.
# usage: tools/skip-reasons.sh BUILD_DIR/Testing/Temporary/LastTest.log
set -euo pipefail
log="$1"
[ -f "$log" ] || exit 0
awk '
  /^[0-9]+\/[0-9]+ Test: / { name = $3; next }
  /: Skipped$/ && name != "" {
    reason = ""
    if ((getline line) > 0) reason = line
    if (reason == "") reason = "(no reason given)"
    skips[++n] = name ": " reason
    name = ""
  }
  END {
    if (n == 0) exit
    printf "%d test%s skipped:\n", n, n == 1 ? "" : "s"
    for (i = 1; i <= n; ++i) printf "  %s\n", skips[i]
  }
' "$log"
