// SPDX-License-Identifier: GPL-3.0-or-later
#include "playback/PlayOrder.h"

#include <algorithm>
#include <cmath>

namespace tallowick {

// Scales a draw to an entry from 1 to n, e.g. 0.5 with n 4 gives 3; a draw of 1.0 would give n+1,
// so it is held at n.
int EntryForDraw(double draw, int n) {
  const int i = static_cast<int>(std::floor(draw * n)) + 1;
  return std::min(i, n);
}

int DrawAvoiding(int n, int last, const DrawEntry &draw) {
  int i = draw(n);
  // Draws again only while another entry exists to avoid: with n 1 the one entry comes back.
  if (n > 1 && last != 0) {
    while (i == last) i = draw(n);
  }
  return i;
}

int StepInOrder(int n, int k, bool back) {
  // Wraps round: back from 1 goes to n, on from n to 1.
  if (back) return k != 1 ? k - 1 : n;
  return k < n ? k + 1 : 1;
}

int EntryAtTheEnd(const TrackEnding &ending, const DrawEntry &draw) {
  const int n = ending.count;
  if (n == 0) return 0;
  // A request outranks every order; one past the count yields 0, none.
  if (ending.request != 0) return ending.request <= n ? ending.request : 0;
  if (ending.randomly) return DrawAvoiding(n, ending.entry, draw);
  if (ending.inOrder && !ending.playSelectedNext) return ending.entry == 0 ? 0 : StepInOrder(n, ending.entry, false);
  return ending.entry;
}

}  // namespace tallowick
