#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the media tests over the real GStreamer graph under ThreadSanitizer, in a build of its own (build-tsan/).
# GStreamer, GLib and the plug-ins are not instrumented and synchronise through futexes the sanitizer cannot
# see, so reports whose frames lie in them are suppressed (scripts/tsan.supp); a race or a lock cycle with a
# frame of ours is reported and fails the run.
#
#   bash scripts/tsan-media.sh [gtest filter]     # default: the engine's own tests and the tables over it
set -euo pipefail
cd "$(dirname "$0")/.."
filter="${1:-Timeline*:*MediaContract*:PlayerTest*:IdleRelease*:GaplessSession*:GaplessRecording*:GstGraph*:CapturedSound*}"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALLOWICK_SANITIZE_THREAD=ON -DTALLOWICK_BUILD_BENCH=OFF \
  >/dev/null
cmake --build build-tsan -j2 --target tests_platform
export QT_QPA_PLATFORM=offscreen
XDG_CONFIG_HOME="$(mktemp -d)"
export XDG_CONFIG_HOME
export TSAN_OPTIONS="suppressions=$PWD/scripts/tsan.supp halt_on_error=0 exitcode=66 second_deadlock_stack=1 report_signal_unsafe=0 die_after_fork=0 history_size=4"
# ASLR above 28 bits breaks this kernel's TSan runtime (it maps its shadow where the heap would go).
exec setarch "$(uname -m)" -R build-tsan/tests/tests_platform --gtest_filter="$filter"
