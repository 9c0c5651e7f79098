// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/GstOutputLife_p.h"

namespace tallowick::gstimpl {

OutputLife::OutputLife(std::chrono::milliseconds retry, std::function<bool()> takeUp) : takeUp_(std::move(takeUp)) {
  retry_.setInterval(retry);
  // Once a second is often enough to be back soon after the server, and rare enough to cost nothing meanwhile.
  retry_.setTimerType(Qt::CoarseTimer);
  QObject::connect(&retry_, &QTimer::timeout, [this] { Try(); });
}

void OutputLife::Lost(bool wanted) {
  state_ = State::Lost;
  Wanted(wanted);
}

void OutputLife::Wanted(bool wanted) {
  if (state_ == State::Playing) return;
  state_ = wanted ? State::Waiting : State::Lost;
  if (wanted && !retry_.isActive()) retry_.start();
  if (!wanted) retry_.stop();
}

void OutputLife::Back() {
  state_ = State::Playing;
  retry_.stop();
}

void OutputLife::Try() {
  if (state_ != State::Waiting) return retry_.stop();
  // takeUp calls Back when it succeeds.
  takeUp_();
}

}  // namespace tallowick::gstimpl
