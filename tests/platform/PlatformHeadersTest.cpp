// SPDX-License-Identifier: GPL-3.0-or-later
// The headers of the GStreamer and X11 back ends stand without GStreamer's and xcb's own, so that a target
// using them needs neither library's headers and both can stay private to the platform library.
// Checked when this file compiles: it includes nothing else before them.
#include "platform/hotkeys/XcbHotKeys.h"
#include "platform/media/GstMediaService.h"

#if defined(__GST_H__) || defined(__G_LIB_H__)
#error "a platform header pulls in GStreamer or GLib"
#endif
#if defined(__XCB_H__)
#error "a platform header pulls in xcb"
#endif
