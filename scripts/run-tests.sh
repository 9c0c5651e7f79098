#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs inside scripts/with-desktop.sh: every test of the normal build, then the unit tests of the sanitized build,
# which stop at the first report: a lifetime fault fails the run instead of printing a line nobody reads.
set -uo pipefail
cd "$(dirname "$0")/.."
status=0
# -j1: the end-to-end tests share one desktop, one sound sink and the CPU.
ctest --test-dir build --output-on-failure -j1 --timeout 600 --no-tests=error || status=$?
# Qt, GLib and GStreamer keep their process-wide caches until exit: leaks are not what this run is for.
ASAN_OPTIONS=detect_leaks=0:halt_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure -j1 --timeout 600 --no-tests=error -E '^e2e\.' || status=$?
exit "$status"
