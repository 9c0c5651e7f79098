#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command inside a private headless desktop: its own X server, window
# manager, tray host, session bus and PulseAudio null sink. Everything started
# here is ended again by process id when the command returns, also on failure
# or interruption; the exit code is the command's.
#
#   scripts/with-desktop.sh COMMAND [ARGS...]
#
# The command sees DISPLAY, XDG_RUNTIME_DIR, a private DBUS_SESSION_BUS_ADDRESS,
# QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1, and the default sink "ci_null" whose
# monitor "ci_null.monitor" records what was played.
set -u

self="$(readlink -f "${BASH_SOURCE[0]}")"

log() { echo "with-desktop: $*" >&2; }

# shellcheck source=scripts/wait-for.sh
. "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/wait-for.sh"

# Every process started below inherits this marker, including the ones that
# D-Bus activation spawns (the accessibility bus and its registry), so the
# final sweep finds exactly what this run started and nothing else.
marker_pids() {
  local p
  for p in /proc/[0-9]*; do
    p="${p#/proc/}"
    [ "$p" = "$$" ] && continue
    grep -qzx "TALLOWICK_DESKTOP_ID=$TALLOWICK_DESKTOP_ID" "/proc/$p/environ" 2>/dev/null && echo "$p"
  done
}

sweep() {
  local pids tries=30
  pids="$(marker_pids)"
  [ -z "$pids" ] && return 0
  # shellcheck disable=SC2086
  kill -TERM $pids 2>/dev/null
  while [ "$tries" -gt 0 ]; do
    pids="$(marker_pids)"
    [ -z "$pids" ] && return 0
    sleep 0.1
    tries=$((tries - 1))
  done
  log "killing what did not end on SIGTERM: $(echo $pids)"
  # shellcheck disable=SC2086
  kill -KILL $pids 2>/dev/null
  wait_for 5 test -z "$(marker_pids)" || log "processes left behind: $(marker_pids | tr '\n' ' ')"
}

# ---------------------------------------------------------------------------
# Inside the private session bus: window manager, tray host, sound server.
inner() {
  local wm_pid="" tray_pid="" status=0

  inner_cleanup() {
    local pulse_pid
    pulse_pid="$(cat "$XDG_RUNTIME_DIR/pulse/pid" 2>/dev/null)"
    if [ -n "$pulse_pid" ]; then
      pulseaudio --kill >/dev/null 2>&1 || kill -TERM "$pulse_pid" 2>/dev/null
      wait_for 5 sh -c "! kill -0 $pulse_pid" || kill -KILL "$pulse_pid" 2>/dev/null
    fi
    local p
    for p in $tray_pid $wm_pid; do
      kill -TERM "$p" 2>/dev/null
      wait "$p" 2>/dev/null
    done
  }
  trap inner_cleanup EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM

  openbox --sm-disable >"$TALLOWICK_DESKTOP_LOGS/openbox.log" 2>&1 &
  wm_pid=$!
  if ! wait_for 10 xprop -root -notype _NET_SUPPORTING_WM_CHECK; then
    log "openbox did not come up"; cat "$TALLOWICK_DESKTOP_LOGS/openbox.log" >&2; exit 125
  fi
  # xprop prints "not found" with status 0, so the check needs the window id.
  wait_for 10 sh -c 'xprop -root -notype _NET_SUPPORTING_WM_CHECK | grep -q "window id"' ||
    { log "openbox did not claim the screen"; exit 125; }

  trayer --edge top --align right --widthtype pixel --width 200 --height 32 \
    >"$TALLOWICK_DESKTOP_LOGS/trayer.log" 2>&1 &
  tray_pid=$!
  if ! wait_for 10 sh -c 'xprop -root -notype _NET_CLIENT_LIST | grep -q "window id"'; then
    log "trayer did not come up"; cat "$TALLOWICK_DESKTOP_LOGS/trayer.log" >&2; exit 125
  fi

  # The sound server must not see the desktop's bus or display: it would
  # register there and outlive the run. The null sink is given the format the
  # recordings are analysed in, rather than whatever the server defaults to,
  # and keeps it: by default an idle sink switches to 48 kHz for the first
  # stream at that rate, and a recorder that took 44.1 kHz from the sink's
  # format would then label 48 kHz sound as 44.1 kHz.
  pulse_config="$TALLOWICK_DESKTOP_LOGS/pulse-daemon.conf"
  printf 'default-sample-rate = 44100\nalternate-sample-rate = 44100\n' >"$pulse_config"
  env -u DISPLAY -u DBUS_SESSION_BUS_ADDRESS PULSE_CONFIG="$pulse_config" \
    pulseaudio -D -n --exit-idle-time=-1 --disallow-exit \
    --load="module-null-sink sink_name=ci_null norewinds=1 rate=44100 format=s16le channels=2" \
    --load=module-native-protocol-unix \
    >"$TALLOWICK_DESKTOP_LOGS/pulseaudio.log" 2>&1
  if ! wait_for 10 pactl info; then
    log "pulseaudio did not come up"; cat "$TALLOWICK_DESKTOP_LOGS/pulseaudio.log" >&2; exit 125
  fi
  pactl set-default-sink ci_null || { log "no ci_null sink"; exit 125; }

  "$@"
  status=$?
  exit "$status"
}

if [ "${1:-}" = "--inside-session" ]; then
  shift
  inner "$@"
fi

# ---------------------------------------------------------------------------
# Outside: runtime folder and X server, then the session bus around the rest.
if [ $# -eq 0 ]; then
  echo "usage: $0 COMMAND [ARGS...]" >&2
  exit 2
fi

for tool in Xvfb xdpyinfo xprop openbox trayer dbus-run-session pulseaudio pactl; do
  command -v "$tool" >/dev/null || { log "missing $tool (run scripts/install-deps.sh --test)"; exit 127; }
done

export TALLOWICK_DESKTOP_ID="$$-$(date +%s%N)"
runtime_dir="$(mktemp -d "${TMPDIR:-/tmp}/tallowick-desktop.XXXXXX")"
chmod 0700 "$runtime_dir"
export XDG_RUNTIME_DIR="$runtime_dir"
export TALLOWICK_DESKTOP_LOGS="$runtime_dir/logs"
mkdir -p "$TALLOWICK_DESKTOP_LOGS"
xvfb_pid=""

outer_cleanup() {
  sweep
  [ -n "$xvfb_pid" ] && kill -TERM "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$runtime_dir"
}
trap outer_cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Nothing of the caller's desktop may leak in: the command must talk only to
# the services started here.
unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS PULSE_SERVER PULSE_SINK WAYLAND_DISPLAY \
  QT_QPA_PLATFORM SESSION_MANAGER XAUTHORITY
export XDG_SESSION_TYPE=x11
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

# Free display, above the numbers people pick by hand: skip numbers whose
# lock file exists, and move on when another
# run wins the race for the same number.
display=""
for n in $(seq 200 299); do
  [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset >"$TALLOWICK_DESKTOP_LOGS/xvfb.log" 2>&1 &
  xvfb_pid=$!
  tries=100
  while [ "$tries" -gt 0 ] && kill -0 "$xvfb_pid" 2>/dev/null; do
    DISPLAY=":$n" xdpyinfo >/dev/null 2>&1 && { display=":$n"; break; }
    sleep 0.1
    tries=$((tries - 1))
  done
  [ -n "$display" ] && break
  kill -TERM "$xvfb_pid" 2>/dev/null
  wait "$xvfb_pid" 2>/dev/null
  xvfb_pid=""
done
if [ -z "$display" ]; then
  log "no X server could be started"; cat "$TALLOWICK_DESKTOP_LOGS/xvfb.log" >&2
  exit 125
fi
export DISPLAY="$display"

dbus-run-session -- "$BASH" "$self" --inside-session "$@"
status=$?
exit "$status"
