#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command inside a Wayland desktop beside the X11 one of scripts/with-desktop.sh (and on its session bus):
# weston on its X11 backend inside an Xvfb of its own, so that xdotool can type and click into it; a
# StatusNotifierWatcher for the tray and a notification server; the real xdg-desktop-portal frontend with a
# stand-in for the desktop's GlobalShortcuts backend (tests/e2e/wayland_services.py); and beside them the real
# KDE Plasma backend (xdg-desktop-portal-kde with kglobalaccel5, which grabs its keys on an Xvfb of its own).
# Everything started here is ended again by process id when the command returns; the exit code is the command's.
#
#   scripts/with-desktop.sh scripts/with-wayland.sh COMMAND [ARGS...]
#
# The command sees WAYLAND_DISPLAY, XDG_SESSION_TYPE=wayland, XDG_CURRENT_DESKTOP, TALLOWICK_WAYLAND_XDISPLAY
# (the Xvfb that shows weston's output), TALLOWICK_PORTAL_BACKEND (the stand-in's bus name),
# TALLOWICK_WAYLAND_LOGS (weston.log, portal.log, services.log, kde-portal.log, and xdg-open.log: every URL the
# KDE backend opened), TALLOWICK_PORTAL_DIR and TALLOWICK_PORTAL_PIDFILE (to start the frontend again, choosing
# the backend by XDG_CURRENT_DESKTOP: tallowick-test for the stand-in, KDE for the real one) and
# TALLOWICK_KDE_XDISPLAY (where kglobalaccel5 grabs the keys: xdotool presses them there).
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
kde_backend=/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde
for tool in Xvfb xdpyinfo weston gdbus "$portal_frontend" "$kde_backend" kglobalaccel5; do
  command -v "$tool" >/dev/null || { log "missing $tool (run scripts/install-deps.sh --test)"; exit 127; }
done

logs="$(mktemp -d "${TMPDIR:-/tmp}/tallowick-wayland.XXXXXX")"
export TALLOWICK_WAYLAND_LOGS="$logs"
xvfb_pid="" weston_pid="" services_pid="" portal_pid="" kde_xvfb_pid="" kglobalaccel_pid="" kde_portal_pid=""
pidfile="$logs/portal.pid"

cleanup() {
  local p
  # The command may have started the frontend again: the file names the one running now.
  [ -s "$pidfile" ] && portal_pid="$(cat "$pidfile")"
  for p in $portal_pid $kde_portal_pid $kglobalaccel_pid $kde_xvfb_pid $services_pid $weston_pid $xvfb_pid; do
    kill -TERM "$p" 2>/dev/null
    wait_for 5 sh -c "! kill -0 $p" || kill -KILL "$p" 2>/dev/null
    wait "$p" 2>/dev/null
  done
  rm -rf "$logs"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Starts an Xvfb on a free number in FIRST..LAST, logging to LOG; sets started_display and started_pid.
start_xvfb() {
  local n
  started_display="" started_pid=""
  for n in $(seq "$1" "$2"); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset >"$3" 2>&1 &
    started_pid=$!
    if wait_for 10 env DISPLAY=":$n" xdpyinfo; then
      started_display=":$n"
      return 0
    fi
    kill -TERM "$started_pid" 2>/dev/null
    wait "$started_pid" 2>/dev/null
    started_pid=""
  done
  return 1
}

# Weston's own X server: a range apart from with-desktop.sh's, so two runs never take the same number.
start_xvfb 300 399 "$logs/xvfb.log"
xvfb_pid=$started_pid xdisplay=$started_display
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

# KDE Plasma 5.27's backend: kglobalaccel5 grabs keys on an X display only, and the backend offers
# GlobalShortcuts only when its desktop is exactly KDE. It opens the shortcut settings with xdg-open, which a
# recorder stands in for on its PATH alone.
start_xvfb 400 499 "$logs/kde-xvfb.log"
kde_xvfb_pid=$started_pid kde_xdisplay=$started_display
[ -n "$kde_xdisplay" ] || { log "no X server for kglobalaccel5"; cat "$logs/kde-xvfb.log" >&2; exit 125; }
mkdir -p "$logs/kde-bin" "$logs/kde-config"
printf '#!/bin/sh\necho "$*" >>"%s"\n' "$logs/xdg-open.log" >"$logs/kde-bin/xdg-open"
chmod +x "$logs/kde-bin/xdg-open"
: >"$logs/xdg-open.log"
kde_env=(env -u WAYLAND_DISPLAY DISPLAY="$kde_xdisplay" QT_QPA_PLATFORM=xcb XDG_CURRENT_DESKTOP=KDE
  XDG_CONFIG_HOME="$logs/kde-config")
"${kde_env[@]}" kglobalaccel5 >"$logs/kglobalaccel.log" 2>&1 &
kglobalaccel_pid=$!
if ! wait_for 20 has_owner org.kde.kglobalaccel; then
  log "kglobalaccel5 did not come up"; cat "$logs/kglobalaccel.log" >&2; exit 125
fi
"${kde_env[@]}" PATH="$logs/kde-bin:$PATH" "$kde_backend" >"$logs/kde-portal.log" 2>&1 &
kde_portal_pid=$!
if ! wait_for 20 has_owner org.freedesktop.impl.portal.desktop.kde; then
  log "xdg-desktop-portal-kde did not come up"; cat "$logs/kde-portal.log" >&2; exit 125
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
cat >"$portals/kde.portal" <<EOF
[portal]
DBusName=org.freedesktop.impl.portal.desktop.kde
Interfaces=org.freedesktop.impl.portal.GlobalShortcuts;
UseIn=KDE
EOF
# Started here rather than by bus activation, so that it reads this run's portal folder.
XDG_DESKTOP_PORTAL_DIR="$portals" "$portal_frontend" --verbose --replace >>"$logs/portal.log" 2>&1 &
portal_pid=$!
echo "$portal_pid" >"$pidfile"
if ! wait_for 20 has_owner org.freedesktop.portal.Desktop; then
  log "xdg-desktop-portal did not come up"; cat "$logs/portal.log" >&2; exit 125
fi

export WAYLAND_DISPLAY="$socket"
export XDG_SESSION_TYPE=wayland
export TALLOWICK_WAYLAND_XDISPLAY="$xdisplay"
export TALLOWICK_PORTAL_BACKEND="$backend"
export TALLOWICK_PORTAL_DIR="$portals"
export TALLOWICK_PORTAL_PIDFILE="$pidfile"
export TALLOWICK_KDE_XDISPLAY="$kde_xdisplay"
"$@"
exit $?
