#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Unpacks PipeWire's PulseAudio server (package pipewire-pulse, of the same version as the installed pipewire) into
# a private folder, because installing it would replace pulseaudio. The end-to-end tests run it from there as
# `pipewire -c FOLDER/usr/share/pipewire/pipewire-pulse.conf`. Does nothing when that version is already there.
#
#   scripts/fetch-pipewire-pulse.sh [FOLDER]    # default: ~/.cache/tallowick/pipewire-pulse
set -euo pipefail

dest="${1:-${TALLOWICK_PIPEWIRE_PULSE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tallowick/pipewire-pulse}}"
version="$(dpkg-query -W -f='${Version}' pipewire 2>/dev/null || true)"
if [ -z "$version" ]; then
  echo "fetch-pipewire-pulse: pipewire is not installed (run scripts/install-deps.sh --test)" >&2
  exit 1
fi
conf="$dest/usr/share/pipewire/pipewire-pulse.conf"
if [ -f "$conf" ] && [ "$(cat "$dest/VERSION" 2>/dev/null)" = "$version" ]; then
  echo "$conf"
  exit 0
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/pipewire-pulse.XXXXXX")"
trap 'rm -rf "$work"' EXIT
# apt downloads as its own user where it can write, and warns otherwise.
chown _apt "$work" 2>/dev/null || true
# A machine whose package lists are gone or old learns of the package first.
(cd "$work" && { apt-get download -q "pipewire-pulse=$version" >&2 ||
  { apt-get update -qq >&2 && apt-get download -q "pipewire-pulse=$version" >&2; }; })
mkdir -p "$work/root"
dpkg -x "$work"/pipewire-pulse_*.deb "$work/root"
echo "$version" >"$work/root/VERSION"
[ -f "$work/root/usr/share/pipewire/pipewire-pulse.conf" ] ||
  { echo "fetch-pipewire-pulse: the package holds no pipewire-pulse.conf" >&2; exit 1; }
mkdir -p "$(dirname "$dest")"
rm -rf "$dest"
mv "$work/root" "$dest"
echo "$conf"
