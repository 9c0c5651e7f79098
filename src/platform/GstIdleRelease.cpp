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
  // Stopped with a follower on its way: what the output held of the file before it is played again when the
  // graph runs, and the follower after it, so nothing is announced while the graph stands still.
  BackOnCurrentFile();
  if (!released_ && !ReleaseHere()) return;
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
// server gone, the device taken meanwhile), the graph stays released where it stood, for the output's life to
// try again while it is to run: the file is not lost.
bool GstMediaGraph::Reacquire() {
  if (!released_) return true;
  // A sink that lost its server never finds the new one: each try gets a new output.
  if (outputLife_->IsLost() && !BuildAudioOutput()) return false;
  BackOnCurrentFile();
  const double position = atEnd_ ? Duration().value_or(0.0) : position_;
  reacquiring_ = true;
  outputFailed_ = outputLost_ = false;
  handOver_->HoldUntilFlush();
  const bool reached = Preroll() && !outputFailed_ && !OutputReachesNoOne();
  const bool back = reached && SeekTo(position) && !outputFailed_;
  handOver_->EndHold();
  if (!back) {
    if (outputLost_ || (!outputFailed_ && OutputReachesNoOne())) outputLife_->Lost(phase_ == Phase::Running);
    DropOutput();
    reacquiring_ = false;
    return false;
  }
  reacquiring_ = false;
  released_ = false;
  outputLife_->Back();
  releaseTimer_.start();
  return true;
}

// ---------------------------------------------------------------------------------------------------------------
// The output's life.

bool GstMediaGraph::OutputAnswers() const {
  const auto trial = MakeAudioOutput();
  if (!trial) return false;
  // READY opens the device or the connection to the server; automatic output picks its sink there.
  const bool opened = gst_element_set_state(trial.get(), GST_STATE_READY) != GST_STATE_CHANGE_FAILURE;
  const bool answers = opened && !ReachesNoOne(trial.get());
  gst_element_set_state(trial.get(), GST_STATE_NULL);
  return answers;
}

bool GstMediaGraph::OutputReachesNoOne() const { return output_ && ReachesNoOne(output_.get()); }

bool GstMediaGraph::ReachesNoOne(GstElement *output) const {
  if (!audioSink_.isEmpty()) return false;  // a sink named outright fails instead of falling back
  bool silent = false;
  GstIterator *raw = gst_bin_iterate_recurse(GST_BIN(output));
  GValue item = G_VALUE_INIT;
  while (!silent && gst_iterator_next(raw, &item) == GST_ITERATOR_OK) {
    auto *element = GST_ELEMENT(g_value_get_object(&item));
    GstElementFactory *factory = gst_element_get_factory(element);
    gst::ObjectPtr<GstObject> parent(gst_object_get_parent(GST_OBJECT(element)));
    // autoaudiosink's last resort when no real sink opens: a fake sink that plays in real time to nobody.
    silent = factory && g_strcmp0(GST_OBJECT_NAME(factory), "fakesink") == 0 && parent &&
             g_strcmp0(G_OBJECT_TYPE_NAME(parent.get()), "GstAutoAudioSink") == 0;
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(raw);
  return silent;
}

void GstMediaGraph::OnOutputFailed() {
  if (reacquiring_) {
    outputFailed_ = outputLost_ = true;
    return;
  }
  if (!Usable()) {
    Fail();
    return;
  }
  if (outputLife_->IsLost()) return;
  // Where the sound was cut: taken up there once an output answers.
  if (handOver_->HasCommitted()) {
    const double held = handOver_->MeasureHeldAndTakeBackAll();
    position_ = std::max(0.0, Duration().value_or(0.0) - held);
  } else if (!released_) {
    // The failed output no longer knows where it was: its last good answer, run on by the clock, does.
    const double heard = heard_.Estimate(HeardPosition::Clock::now());
    position_ = std::min(heard, Duration().value_or(heard));
  }
  heard_.Set(position_, false, HeardPosition::Clock::now());
  stillPosition_ = true;
  releaseTimer_.stop();
  handOver_->SetRunning(false);
  outputLife_->Lost(phase_ == Phase::Running);
  DropOutput();
}

void GstMediaGraph::DropOutput() {
  gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
  DrainBus();
  released_ = true;
  handOver_->BackToCurrentFile();
}

// Called once a second while the graph waits for an output: a lone output is opened first, so a server still
// away costs one attempt to reach it, not a pre-roll of the file.
bool GstMediaGraph::TakeUpOutput() {
  if (!Usable() || phase_ != Phase::Running) return false;
  if (SoundServerAway() || !OutputAnswers()) return false;
  if (!Reacquire()) return false;
  stillPosition_ = false;
  return ResumeIfRunning();
}

}  // namespace tallowick::gstimpl
