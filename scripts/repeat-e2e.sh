#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs end-to-end tests of the built binary N times in a row inside one private headless desktop, to show that a
# test passes on every run and not only on most: a flaky sound path hides in the runs that are not made.
#
#   scripts/repeat-e2e.sh N test_sound_server test_sound_server_pipewire
#
# Prints each run's lines about sound and position (the tests print "cut ... back at ..."), then a count of the
# runs that failed per test. Needs a build in build/ (scripts/test.sh makes one).
set -uo pipefail
cd "$(dirname "$0")/.."
if [ -z "${TALLOWICK_DESKTOP_ID:-}" ]; then exec bash scripts/with-desktop.sh bash "$0" "$@"; fi
runs="$1"
shift
export TALLOWICK_BIN="$PWD/build/bin/tallowick" TALLOWICK_SOURCE_DIR="$PWD"
declare -A failed
for test in "$@"; do failed[$test]=0; done
for ((i = 1; i <= runs; i++)); do
  for test in "$@"; do
    out="$(/usr/bin/python3 "tests/e2e/$test.py" 2>&1)"
    status=$?
    echo "run $i $test: exit $status"
    grep -E "cut |sound .* after|heard" <<<"$out" | sed 's/^/  /'
    if [ "$status" -ne 0 ]; then
      failed[$test]=$((failed[$test] + 1))
      tail -40 <<<"$out" | sed 's/^/  | /'
    fi
  done
done
status=0
for test in "$@"; do
  echo "$test: ${failed[$test]} of $runs runs failed"
  [ "${failed[$test]}" -eq 0 ] || status=1
done
exit "$status"
