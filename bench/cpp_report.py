# SPDX-License-Identifier: GPL-3.0-or-later
"""Turns the JSON of the in-process Google Benchmark run into result lines:
medians of the repetitions, each against its baseline from the same run."""
import json
import sys

import benchlib as b


def main(path):
    with open(path) as f:
        data = json.load(f)
    med, errors = {}, []
    for bm in data["benchmarks"]:
        if bm.get("error_occurred"):
            errors.append(f"{bm['name']}: {bm.get('error_message')}")
        if bm.get("aggregate_name") == "median":
            scale = {"ms": 1.0, "us": 1e-3, "ns": 1e-6, "s": 1e3}[bm.get("time_unit", "ns")]
            med[bm["run_name"].split("/iterations")[0]] = bm["real_time"] * scale
    for e in errors:
        print("  error: " + e)

    def get(name):
        return med.get(name)

    full, empty = get("BM_StartToFirstPaint/full:1"), get("BM_StartToFirstPaint/full:0")
    if full is not None and empty is not None:
        # In-process the settings are read before the window is built, so nothing overlaps the parse of the
        # stored list; the target applies to the real binary (the memory part measures it).
        b.record("start-up to first paint of the list, 100,000 entries (in-process, offscreen)", full, "ms",
                 empty, "same, empty list", target="see the real binary", passed=None)
    close, plain = get("BM_CloseWithSave"), get("BM_PlainSettingsWrite")
    if close is not None:
        b.record("close with 100,000 entries, save included (in-process)", close, "ms", plain,
                 "plain QSettings write of the same text", target="< 300 ms", passed=close < 300)
    stall, idle = get("BM_LongestUiStallWhileTheListIsSaved/saving:1"), get("BM_LongestUiStallWhileTheListIsSaved/saving:0")
    if stall is not None and idle is not None:
        frame = 1000.0 / 60
        b.record("longest UI-thread busy spell while a changed 100,000-entry list is saved and dragged", stall, "ms",
                 idle,
                 "same loop, nothing changed or saved", target="<= 1 frame (16.7 ms)", passed=stall <= frame,
                 note=f"{stall / frame:.2f} of a frame; thread CPU time between two turns of the event loop")
    imp, find = get("BM_ImportFolderTree"), get("BM_FindWav")
    if imp is not None and find is not None:
        b.record("ImportFolderTree, 20,000 files in 2,000 folders, view shown", imp, "ms", find,
                 "find TREE -iname '*.wav'", target="ratio <= 2", passed=imp <= 2 * find)
    busy, quiet = get("BM_ImportWhilePlayingRandomly/playing:1"), get("BM_ImportWhilePlayingRandomly/playing:0")
    if busy is not None and quiet is not None:
        b.record("ImportFolderTree in random order while a track plays (followers chosen again per entry)", busy, "ms",
                 quiet, "same import, nothing playing", target="ratio <= 1.1", passed=busy <= 1.1 * quiet)
    clear, bare = get("BM_ClearList"), get("BM_ClearPlainTreeView")
    if clear is not None:
        b.record("Clear List with 100,000 entries, repaint included", clear, "ms", bare,
                 "QStringListModel cleared under a bare QTreeView", target="< 50 ms", passed=clear < 50)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
