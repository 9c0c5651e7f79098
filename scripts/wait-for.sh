# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the desktop scripts. Polls a command until it succeeds; the bound keeps a broken service from
# hanging the whole run.
wait_for() {
  local seconds="$1"; shift
  local tries=$((seconds * 10))
  while [ "$tries" -gt 0 ]; do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
    tries=$((tries - 1))
  done
  return 1
}
