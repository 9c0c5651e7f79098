#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds, and runs every test (unit and end-to-end) inside a private headless desktop,
# then the unit tests once more under AddressSanitizer and UndefinedBehaviorSanitizer. Exits non-zero when
# either run failed.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --test
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j2
# A build of its own, so the sanitizers never slow the end-to-end runs or the benchmarks.
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALLOWICK_SANITIZE=ON -DTALLOWICK_BUILD_BENCH=OFF
cmake --build build-sanitize -j2 --target tallowick_resources tests_app tests_playlist tests_playback tests_desktop \
  tests_platform
exec bash scripts/with-desktop.sh bash scripts/run-tests.sh
