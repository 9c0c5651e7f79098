// SPDX-License-Identifier: GPL-3.0-or-later
// The timeline service over the real GStreamer graph, recorded at a clock-paced output.
#include <gtest/gtest.h>
