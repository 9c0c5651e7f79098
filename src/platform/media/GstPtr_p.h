// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Owning pointers for GStreamer objects, so every reference taken is dropped exactly once.
#include <gst/gst.h>

#include <memory>
#include <utility>

namespace tallowick::gst {

struct ObjectUnref {
  void operator()(gpointer object) const { gst_object_unref(object); }
};
struct MessageUnref {
  void operator()(GstMessage *message) const { gst_message_unref(message); }
};
struct CapsUnref {
  void operator()(GstCaps *caps) const { gst_caps_unref(caps); }
};
struct ErrorFree {
  void operator()(GError *error) const { g_error_free(error); }
};
struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};

template <typename T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;
using ElementPtr = ObjectPtr<GstElement>;
using BusPtr = ObjectPtr<GstBus>;
using PadPtr = ObjectPtr<GstPad>;
using MessagePtr = std::unique_ptr<GstMessage, MessageUnref>;
using CapsPtr = std::unique_ptr<GstCaps, CapsUnref>;
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
using CharPtr = std::unique_ptr<gchar, GFree>;
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// A GLib signal handler connected for as long as this lives; the instance must outlive it.
class SignalConnection {
 public:
  SignalConnection() = default;
  SignalConnection(gpointer instance, const char *signal, GCallback callback, gpointer data)
      : instance_(instance), id_(g_signal_connect(instance, signal, callback, data)) {}
  ~SignalConnection() { Disconnect(); }
  SignalConnection(const SignalConnection &) = delete;
  SignalConnection &operator=(const SignalConnection &) = delete;
  SignalConnection &operator=(SignalConnection &&other) noexcept {
    Disconnect();
    instance_ = std::exchange(other.instance_, nullptr);
    id_ = std::exchange(other.id_, 0);
    return *this;
  }
  void Disconnect() {
    if (instance_ && id_) g_signal_handler_disconnect(instance_, id_);
    instance_ = nullptr;
    id_ = 0;
  }

 private:
  gpointer instance_ = nullptr;
  gulong id_ = 0;
};

// Takes a floating reference (a new element not yet in a bin) as our own.
inline ElementPtr AdoptFloating(GstElement *element) {
  if (element) gst_object_ref_sink(element);
  return ElementPtr(element);
}

}  // namespace tallowick::gst
