#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds, and runs every test (unit and end-to-end)
# inside a private headless desktop. Exits with ctest's status.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --test
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j2
# -j1: the end-to-end tests share one desktop, one sound sink and the CPU.
exec bash scripts/with-desktop.sh ctest --test-dir build --output-on-failure -j1 --timeout 600 --no-tests=error
