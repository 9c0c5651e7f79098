#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what Tallowick needs to build, run and test; only missing packages are fetched.
set -euo pipefail

build_pkgs=(g++ cmake pkg-config make qt6-base-dev qt6-base-dev-tools libgl-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libx11-dev libxcb1-dev
  libgtest-dev libgmock-dev libbenchmark-dev)
run_pkgs=(libqt6widgets6 libqt6dbus6 qt6-qpa-plugins qt6-wayland gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  gstreamer1.0-plugins-bad gstreamer1.0-pulseaudio fonts-liberation2)
test_pkgs=(xvfb xauth x11-utils x11-xserver-utils xdotool python3-xlib openbox trayer dbus-daemon dbus-x11
  libglib2.0-bin at-spi2-core python3-gi gir1.2-atspi-2.0 pulseaudio pulseaudio-utils sox
  gstreamer1.0-plugins-base-apps gstreamer1.0-tools playerctl desktop-file-utils appstream
  imagemagick procps dpkg-dev file lintian man-db groff-base weston xdg-desktop-portal python3-dbus python3-xlib
  xdg-desktop-portal-kde libkf5globalaccel-bin pipewire pipewire-bin wireplumber)
# Baselines that the benchmarks measure beside the program.
bench_pkgs=(audacious audacious-plugins gstreamer1.0-plugins-base-apps)

want=("${build_pkgs[@]}" "${run_pkgs[@]}")
[ "${1:-}" = "--test" ] && want+=("${test_pkgs[@]}")
[ "${1:-}" = "--bench" ] && want+=("${test_pkgs[@]}" "${bench_pkgs[@]}")

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# PipeWire's PulseAudio server would replace pulseaudio: the tests run it unpacked from its package instead.
[ "${1:-}" = "--test" ] || [ "${1:-}" = "--bench" ] && bash "$(dirname "$(readlink -f "$0")")/fetch-pipewire-pulse.sh" >/dev/null
exit 0
