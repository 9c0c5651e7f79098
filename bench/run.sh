#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds what the benchmarks need (when it is missing or out of date) and runs them all inside a private
# headless desktop (scripts/with-desktop.sh), then prints every figure with its baseline from the same run,
# the ratio and PASS/FAIL against its target. About 65 minutes, 60 of them the long run of "tracks".
#
#   cpp       in-process, offscreen (tallowick_bench): start-up to the list's first paint with 100,000
#             restored entries vs none; the close with its save vs a plain QSettings write; ImportFolderTree
#             over 20,000 files vs find; Clear List vs a bare QTreeView
#   memory    the real binary: VmRSS with 100,000 entries vs none; exec to window mapped; SIGTERM to exit
#   playback  the real binary into the null sink: gaps between tracks in order; CPU of playing vs
#             gst-play-1.0; idle CPU and wake-ups after a track ended
#   server    the real binary with a private PulseAudio, then PipeWire, killed mid-track and back 0.5 s later: the
#             server's return to sound vs gst-play-1.0 started at the return; wake-ups while waiting for a
#             server and after Stop
#   tracks    the real binary in random order over 300 files of 0.4 s for 30 minutes (TALLOWICK_BENCH_TRACK_MINUTES):
#             growth of VmRSS per 1,000 track changes vs gst-play-1.0 over the same files
#   response  the real binary: Start from stopped to the first audible sample in the null sink's recording, vs
#             Audacious (audtool playback-play after playback-stop) and gst-play-1.0 started on the file
#   hotkey    the real binary: xdotool's Ctrl+Shift+X to the new Start/Stop caption; idle wake-ups; the same for
#             the GlobalShortcuts portal's activation on weston (scripts/with-wayland.sh) beside the X11 figure
#
#   bash bench/run.sh                      # build folder: build/ (TALLOWICK_BUILD_DIR to change)
#   bash bench/run.sh cpp|memory|playback|server|tracks|hotkey|response ...   # only some of the parts
set -u

root="$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/.." && pwd)"
build="${TALLOWICK_BUILD_DIR:-$root/build}"
python=/usr/bin/python3

if [ "${1:-}" != "--inside" ]; then
  bash "$root/scripts/install-deps.sh" --bench || exit 1
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo || exit 1
  fi
  cmake --build "$build" --target tallowick tallowick_bench -j2 || exit 1
  exec bash "$root/scripts/with-desktop.sh" bash "$(readlink -f "${BASH_SOURCE[0]}")" --inside "$build" "$@"
fi
shift
build="$1"
shift
parts=("$@")
[ ${#parts[@]} -eq 0 ] && parts=(cpp memory playback server tracks hotkey response)

export TALLOWICK_BIN="$build/bin/tallowick"
export TALLOWICK_SOURCE_DIR="$root"
results="$(mktemp "${TMPDIR:-/tmp}/tallowick-bench-results.XXXXXX")"
export TALLOWICK_BENCH_RESULTS="$results"
trap 'rm -f "$results" "$results.json"' EXIT
status=0

for part in "${parts[@]}"; do
  echo "---- $part"
  case "$part" in
    cpp)
      "$build/bench/tallowick_bench" --benchmark_out="$results.json" --benchmark_out_format=json || status=1
      "$python" "$root/bench/cpp_report.py" "$results.json" || status=1
      ;;
    memory | playback | tracks | hotkey | response)
      "$python" "$root/bench/bench_$part.py" || status=1
      ;;
    server)
      "$python" "$root/bench/bench_sound_server.py" || status=1
      ;;
    *)
      echo "unknown part: $part" >&2
      status=2
      ;;
  esac
done

"$python" "$root/bench/report.py" "$results"
# The exit status says whether every benchmark ran, not whether every target was met.
exit "$status"
