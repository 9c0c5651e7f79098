// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which entry plays next, over plain values: PlayTheFile's steps and the files chosen ahead to follow without a
// gap both ask these, so the two cannot disagree.
#include <functional>

namespace tallowick {

// A uniform draw of an entry 1..n.
using DrawEntry = std::function<int(int n)>;

// The entry 1..n a draw in [0, 1) stands for: the integer part of the scaled draw, plus one.
int EntryForDraw(double draw, int n);

// A random entry of n, drawn again while it is the last one played; with no last entry (0) or a single entry
// there is nothing to avoid.
int DrawAvoiding(int n, int last, const DrawEntry &draw);

// The in-order step from entry k of n, back or on, wrapping round at either end.
int StepInOrder(int n, int k, bool back);

// What the end-of-track check finds when the file of an entry ends.
struct TrackEnding {
  int count = 0;    // entries in the list
  int entry = 0;    // the entry whose file ends, 0 for none selected
  int request = 0;  // the position a click asked for, 0 for none
  bool playSelectedNext = false;
  bool randomly = false;
  bool inOrder = false;
};

// The entry that end plays; 0 when it plays none (the check then shows a message). A random one is drawn now.
int EntryAtTheEnd(const TrackEnding &ending, const DrawEntry &draw);

}  // namespace tallowick
