#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes a screenshot of the built program's main window on a private headless
# desktop, with empty settings, to check how the window looks.
#
#   scripts/screenshot.sh OUT.png [BINARY]      (BINARY defaults to build/bin/tallowick)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

if [ "${1:-}" = "--inside" ]; then
  out="$2" bin="$3"
  config="$(mktemp -d)"
  pid=""
  finish() {
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
      kill -TERM "$pid" 2>/dev/null
      for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -KILL "$pid" 2>/dev/null || true
    fi
    rm -rf "$config"
  }
  trap finish EXIT
  XDG_CONFIG_HOME="$config" "$bin" &
  pid=$!
  # The tray icon may carry the same title; the main window is the one the
  # window manager manages.
  win=""
  for _ in $(seq 300); do
    kill -0 "$pid" 2>/dev/null || { echo "screenshot.sh: the program exited" >&2; exit 1; }
    managed="$(xprop -root -notype _NET_CLIENT_LIST 2>/dev/null)"
    for w in $(xdotool search --onlyvisible --pid "$pid" --name '^Tallowick$' 2>/dev/null); do
      if grep -qiw "$(printf '0x%x' "$w")" <<<"$managed"; then win="$w"; break; fi
    done
    [ -n "$win" ] && break
    sleep 0.1
  done
  if [ -z "$win" ]; then
    echo "screenshot.sh: no window titled Tallowick appeared" >&2
    exit 1
  fi
  # Let the first paint (and the skin) land before capturing.
  sleep 1
  import -window root "$out"
  # Close the way a user does, through the window manager, and give the
  # program time to save and end; finish() steps in if it does not.
  xdotool windowactivate --sync "$win" >/dev/null 2>&1 || true
  xdotool key --clearmodifiers alt+F4
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    echo "screenshot.sh: the program did not end after Alt+F4" >&2
  fi
  exit 0
fi

if [ $# -lt 1 ]; then
  echo "usage: $0 OUT.png [BINARY]" >&2
  exit 2
fi
out="$(realpath -m "$1")"
bin="$(realpath "${2:-$here/../build/bin/tallowick}")"
[ -x "$bin" ] || { echo "screenshot.sh: no program at $bin (build first)" >&2; exit 1; }
mkdir -p "$(dirname "$out")"
exec bash "$here/with-desktop.sh" bash "$here/screenshot.sh" --inside "$out" "$bin"
