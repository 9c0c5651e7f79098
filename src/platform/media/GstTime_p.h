// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Durations cross into GStreamer's clock here: our code keeps std::chrono, GStreamer counts nanoseconds.
#include <gst/gst.h>

#include <chrono>

namespace tallowick::gst {

// A negative wait is no wait: GStreamer would read it as GST_CLOCK_TIME_NONE, forever.
constexpr GstClockTime ClockTime(std::chrono::nanoseconds duration) {
  return duration.count() > 0 ? static_cast<GstClockTime>(duration.count()) : 0;
}

}  // namespace tallowick::gst
