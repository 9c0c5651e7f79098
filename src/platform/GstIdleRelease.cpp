// SPDX-License-Identifier: GPL-3.0-or-later
// A paused or stopped graph, or one that has played to its end, keeps the sound server's stream open, and the
// server's timing updates wake the program up for as long as it does. READY closes the stream; what the graph
// reports stays as it was, and the next use takes the output back where the graph stood.
#include "platform/GstMediaGraph_p.h"

#include <algorithm>

namespace tallowick::gstimpl {

void GstMediaGraph::ReleaseOutput() {
  if (!Usable() || released_ || (phase_ == Phase::Running && !atEnd_)) return;
  if (!Duration()) return;  // nothing to report the length from while released
  // A picture on show would go blank.
  if (window_ != 0 && HasStream("n-video")) return;
  // Stopped with a follower already at the output: what the output held of the file before it is played again
  // when the graph runs, and the follower after it, so nothing is announced while the graph stands still.
  const bool committed = handOver_->HasCommitted();
  if (committed) {
    const double held = handOver_->TakeBackAll();
    position_ = std::max(0.0, Duration().value_or(0.0) - held);
    stillPosition_ = true;
  }
  if (!ReleaseHere()) return;
  // The pre-roll that takes the output back must find playbin on the current file, not on a follower.
  if (handOver_->TakeBack() || committed) g_object_set(pipeline_.get(), "uri", uri_.constData(), nullptr);
  ++*releases_;
}

bool GstMediaGraph::ReleaseHere() {
  CurrentPosition();
  handOver_->SetRunning(false);
  if (gst_element_set_state(pipeline_.get(), GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) return false;
  DrainBus();
  released_ = true;
  return true;
}

// Back to a paused graph where the released one stood, at the same rate. When the output will not come back (the
// device taken meanwhile, say), the graph stays released where it stood, for the next use to try again: the file
// is not lost.
bool GstMediaGraph::Reacquire() {
  if (!released_) return true;
  const double position = atEnd_ ? Duration().value_or(0.0) : position_;
  reacquiring_ = true;
  outputFailed_ = false;
  handOver_->Hold(true);
  const bool back = Preroll() && SeekTo(position) && !outputFailed_;
  handOver_->Hold(false);
  if (!back) {
    // After a failed start playbin only comes back from NULL, with its address given again.
    gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
    DrainBus();
    g_object_set(pipeline_.get(), "uri", uri_.constData(), nullptr);
  }
  reacquiring_ = false;
  if (!back) return false;
  released_ = false;
  releaseTimer_.start();
  return true;
}

}  // namespace tallowick::gstimpl
