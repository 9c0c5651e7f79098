// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the sound that is heard stands in the file, kept on the user-interface thread from the output's own answers
// while it works and carried on by the steady clock between them. An output whose sound server died answers the
// position query with about 0, and what passed into it runs a whole device buffer ahead of what was heard, so
// neither can say where the sound was cut; the last good answer plus the time it ran since can.
#include <algorithm>
#include <chrono>

namespace tallowick::gstimpl {

class HeardPosition {
 public:
  using Clock = std::chrono::steady_clock;

  // An answer further behind than this, with no seek or new file in between, is not the sound going on.
  static constexpr double kBehindTolerance = 0.25;

  // A new place in the file (a render, a seek, a follower heard); moving: the sound runs on from there.
  void Set(double seconds, bool moving, Clock::time_point now) {
    at_ = std::max(0.0, seconds);
    since_ = now;
    moving_ = moving;
  }

  // The output's answer while it works. False, and nothing kept, when it cannot be where the sound stands: an
  // answer from an output that lost its server, or from a stream that the output already moved on to.
  bool Read(double seconds, Clock::time_point now) {
    if (seconds < Estimate(now) - kBehindTolerance) return false;
    at_ = seconds;
    since_ = now;
    return true;
  }

  // The sound stops where it stands (a pause, the end), or runs on from there.
  void Hold(Clock::time_point now) { Set(Estimate(now), false, now); }
  void Move(Clock::time_point now) { Set(Estimate(now), true, now); }
  void SetRate(double rate, Clock::time_point now) {
    Set(Estimate(now), moving_, now);
    rate_ = rate > 0 ? rate : 1.0;
  }

  double Estimate(Clock::time_point now) const {
    if (!moving_ || now <= since_) return at_;
    return at_ + std::chrono::duration<double>(now - since_).count() * rate_;
  }

 private:
  double at_ = 0;
  Clock::time_point since_{};
  double rate_ = 1.0;
  bool moving_ = false;
};

}  // namespace tallowick::gstimpl
