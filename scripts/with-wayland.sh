#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command inside a Wayland desktop beside the X11 one of scripts/with-desktop.sh (and on its session bus):
# weston on its X11 backend inside an Xvfb of its own, so that xdotool can type and click into it; a
# StatusNotifierWatcher for the tray; and the real xdg-desktop-portal frontend with a stand-in for the
# desktop's GlobalShortcuts backend (tests/e2e/wayland_services.py). Everything started here is ended again by
# process id when the command returns; the exit code is the command's.
#
#   scripts/with-desktop.sh scripts/with-wayland.sh COMMAND [ARGS...]
#
# The command sees WAYLAND_DISPLAY, XDG_SESSION_TYPE=wayland, XDG_CURRENT_DESKTOP, TALLOWICK_WAYLAND_XDISPLAY
# (the Xvfb that shows weston's output), TALLOWICK_PORTAL_BACKEND (the stand-in's bus name) and
# TALLOWICK_WAYLAND_LOGS (weston.log, portal.log, services.log).
set -u

root="$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/.." && pwd)"

log() { echo "with-wayland: $*" >&2; }

# shellcheck source=scripts/wait-for.sh
. "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/wait-for.sh"

has_owner() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "$1" 2>/dev/null | grep -q true
}

if [ $# -eq 0 ]; then
  echo "usage: $0 COMMAND [ARGS...]" >&2
  exit 2
fi
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] || [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  log "needs the session bus and runtime folder of scripts/with-desktop.sh"
  exit 2
fi
portal_frontend=/usr/libexec/xdg-desktop-portal
for tool in Xvfb xdpyinfo weston gdbus "$portal_frontend"; do
  command -v "$tool" >/dev/null || { log "missing $tool (run scripts/install-deps.sh --test)"; exit 127; }
done

logs="$(mktemp -d "${TMPDIR:-/tmp}/tallowick-wayland.XXXXXX")"
export TALLOWICK_WAYLAND_LOGS="$logs"
xvfb_pid="" weston_pid="" services_pid="" portal_pid=""

cleanup() {
  local p
  for p in $portal_pid $services_pid $weston_pid $xvfb_pid; do
    kill -TERM "$p" 2>/dev/null
    wait_for 5 sh -c "! kill -0 $p" || kill -KILL "$p" 2>/dev/null
    wait "$p" 2>/dev/null
  done
  rm -rf "$logs"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Weston's own X server: a range apart from with-desktop.sh's, so two runs never take the same number.
xdisplay=""
for n in $(seq 300 399); do
  [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset >"$logs/xvfb.log" 2>&1 &
  xvfb_pid=$!
  if wait_for 10 env DISPLAY=":$n" xdpyinfo; then
    xdisplay=":$n"
    break
  fi
  kill -TERM "$xvfb_pid" 2>/dev/null
  wait "$xvfb_pid" 2>/dev/null
  xvfb_pid=""
done
[ -n "$xdisplay" ] || { log "no X server for weston"; cat "$logs/xvfb.log" >&2; exit 125; }

# --debug lets weston-debug list the mapped windows and weston-screenshooter take pictures.
socket="tallowick-wayland-$$"
DISPLAY="$xdisplay" weston --backend=x11-backend.so --use-pixman --socket="$socket" --idle-time=0 --no-config \
  --debug --width=1024 --height=768 --log="$logs/weston.log" >"$logs/weston.out" 2>&1 &
weston_pid=$!
if ! wait_for 20 test -S "$XDG_RUNTIME_DIR/$socket"; then
  log "weston did not come up"; cat "$logs/weston.log" "$logs/weston.out" >&2; exit 125
fi

backend="org.freedesktop.impl.portal.desktop.tallowicktest"
/usr/bin/python3 "$root/tests/e2e/wayland_services.py" "$backend" >"$logs/services.log" 2>&1 &
services_pid=$!
if ! wait_for 10 has_owner "$backend"; then
  log "the desktop's stand-in services did not come up"; cat "$logs/services.log" >&2; exit 125
fi

export XDG_CURRENT_DESKTOP=tallowick-test
portals="$logs/portals"
mkdir -p "$portals"
cat >"$portals/tallowick-test.portal" <<EOF
[portal]
DBusName=$backend
Interfaces=org.freedesktop.impl.portal.GlobalShortcuts;
UseIn=$XDG_CURRENT_DESKTOP
EOF
# Started here rather than by bus activation, so that it reads this run's portal folder.
XDG_DESKTOP_PORTAL_DIR="$portals" "$portal_frontend" --verbose --replace >"$logs/portal.log" 2>&1 &
portal_pid=$!
if ! wait_for 20 has_owner org.freedesktop.portal.Desktop; then
  log "xdg-desktop-portal did not come up"; cat "$logs/portal.log" >&2; exit 125
fi

export WAYLAND_DISPLAY="$socket"
export XDG_SESSION_TYPE=wayland
export TALLOWICK_WAYLAND_XDISPLAY="$xdisplay"
export TALLOWICK_PORTAL_BACKEND="$backend"
"$@"
exit $?
