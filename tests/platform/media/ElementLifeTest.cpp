// SPDX-License-Identifier: GPL-3.0-or-later
// Every GStreamer element the service makes is gone once what made it is: a decoder per file and an output per
// open would otherwise hold a file's worth of buffers each, for good, over a long run of short files.
#include <gtest/gtest.h>

#include <gst/gst.h>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <mutex>
#include <string>

#include "fakes/MediaFiles.h"
#include "platform/media/GstMediaService.h"

namespace tallowick {
namespace {

using namespace std::chrono_literals;

// A tracer of our own, only to be told of each element made; whether it lives on is watched through a weak
// reference.
struct LifeTracer {
  GstTracer parent;
};
struct LifeTracerClass {
  GstTracerClass parent;
};
G_DEFINE_TYPE(LifeTracer, life_tracer, GST_TYPE_TRACER)
void life_tracer_class_init(LifeTracerClass *) {}
void life_tracer_init(LifeTracer *) {}

class LiveElements {
 public:
  LiveElements() {
    tracer_ = static_cast<GstTracer *>(g_object_new(life_tracer_get_type(), nullptr));
    gst_tracing_register_hook(tracer_, "element-new", G_CALLBACK(&LiveElements::OnNew));
    instance_ = this;
  }
  ~LiveElements() { instance_ = nullptr; }
  LiveElements(const LiveElements &) = delete;
  LiveElements &operator=(const LiveElements &) = delete;

  // Factory names of the elements made since this was created and not yet finalized, with their counts.
  std::map<std::string, int> Alive() const {
    std::lock_guard lock(mutex_);
    return alive_;
  }

 private:
  static void OnNew(GstTracer *, guint64, GstElement *element) {
    if (!instance_) return;
    GstElementFactory *factory = gst_element_get_factory(element);
    auto *name = new std::string(factory ? GST_OBJECT_NAME(factory) : G_OBJECT_TYPE_NAME(element));
    {
      std::lock_guard lock(instance_->mutex_);
      ++instance_->alive_[*name];
    }
    g_object_weak_ref(G_OBJECT(element), &LiveElements::OnGone, name);
  }
  static void OnGone(gpointer data, GObject *) {
    auto *name = static_cast<std::string *>(data);
    if (instance_) {
      std::lock_guard lock(instance_->mutex_);
      if (--instance_->alive_[*name] == 0) instance_->alive_.erase(*name);
    }
    delete name;
  }

  static inline LiveElements *instance_ = nullptr;
  GstTracer *tracer_ = nullptr;  // kept: the hook lives as long as the process
  mutable std::mutex mutex_;
  std::map<std::string, int> alive_;
};

TEST(ElementLife, NothingADecoderOrAnOutputMadeOutlivesIt) {
  QTemporaryDir dir;
  QStringList files;
  for (int i = 0; i < 6; ++i) {
    files << dir.filePath(QStringLiteral("%1.wav").arg(i));
    ASSERT_TRUE(test::WriteWav(files.back(), {.rate = i % 2 ? 44100 : 22050}, 0.15, 0.5, 300.0 + 100 * i));
  }
  // Hooks are only called in a process whose GStreamer was started with a tracer: any cheap one will do.
  if (gst_is_initialized()) GTEST_SKIP() << "GStreamer was started before this test; it needs a process of its own";
  g_setenv("GST_TRACERS", "factories", TRUE);
  gst_init(nullptr, nullptr);
  LiveElements watch;
  {
    GstMediaService service(QStringLiteral("fakesink sync=true"), 200ms);
    {
      int ends = 0;
      QObject context;
      QObject::connect(&service, &IMediaService::EndOfStream, &context, [&] { ++ends; });
      auto graph = service.CreateGraph();
      ASSERT_TRUE(graph->QueueNext(files.mid(1)));
      ASSERT_TRUE(graph->RenderFile(files[0]));
      ASSERT_TRUE(graph->Run());
      ASSERT_TRUE(QTest::qWaitFor([&] { return ends > 0; }, 10000));
    }
    // The output let go when idle: its pipeline is gone while the service lives on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.IdleReleases() > 0; }, 5000));
    QTest::qWait(50);
    const auto alive = watch.Alive();
    EXPECT_TRUE(alive.empty()) << [&] {
      std::string text;
      for (const auto &[name, count] : alive) text += name + " x" + std::to_string(count) + " ";
      return text;
    }();
  }
}

}  // namespace
}  // namespace tallowick
