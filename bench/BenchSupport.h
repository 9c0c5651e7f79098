// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Shared pieces of the in-process benchmarks: quiet stand-ins for the services that would open windows of
// their own, the stored list, a settings folder per run, and waiting for the first paint of a widget.
#include "app/Settings.h"
#include "platform/Dialogs.h"
#include "platform/HotKeys.h"
#include "platform/MessageBoxes.h"
#include "platform/Shell.h"
#include "platform/TrayShell.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace tallowick::bench {

inline constexpr int kLongList = 100000;

// A message box would block a benchmark run for ever; one that the program wanted to show means the
// measured path was not the ordinary one, so the run stops with its text.
class NoBoxes : public IMessageBoxes {
 public:
  void Information(const QString &text) override { Fail(text); }
  bool Question(const QString &text) override {
    Fail(text);
    return false;
  }
  void Warning(const QString &, const QString &text) override { Fail(text); }
  void SetApplicationTitle(const QString &title) override { title_ = title; }
  QString ApplicationTitle() const override { return title_; }

 private:
  [[noreturn]] static void Fail(const QString &text) {
    std::fprintf(stderr, "benchmark stopped: the program showed a message box: %s\n", qPrintable(text));
    std::exit(3);
  }
  QString title_;
};

class NoDialogs : public IDialogs {
 public:
  QStringList OpenFiles(const QString &, const QString &) override { return {}; }
  QString BrowseForFolder(const QString &, const QString &) override { return {}; }
};

class NoShell : public IShell {
 public:
  void OpenFolder(const QString &) override {}
};

// The offscreen platform has no notification area and no global keys either; these say so without asking it.
class NoTray : public ITrayShell {
 public:
  bool Available() override { return false; }
  void Add(const QIcon &, const QString &) override {}
  void SetIcon(const QIcon &) override {}
  void SetTip(const QString &) override {}
  void Delete() override {}
  void ShowBalloon(const QString &, const QString &, int) override {}
  void HideBalloon() override {}
};

class NoHotKeys : public IHotKeys {
 public:
  bool Available() override { return false; }
  std::uint32_t Atom(const QString &) override { return 0; }
  bool Register(std::uint32_t, unsigned, char) override { return false; }
};

// Paths of realistic length, all different, so nothing can be shared between entries.
inline QStringList LongListEntries(int count = kLongList) {
  QStringList entries;
  entries.reserve(count);
  for (int i = 0; i < count; ++i)
    entries << QStringLiteral("/home/listener/Music/Collection %1/Recording number %2 (take %3).wav")
                   .arg(i / 100, 4, 10, QChar(u'0'))
                   .arg(i, 6, 10, QChar(u'0'))
                   .arg(i % 7);
  return entries;
}

inline QString ListText(const QStringList &entries) {
  return entries.isEmpty() ? QString() : JoinPersistedList(entries);
}

// A settings folder of its own for every measured start: QSettings keeps parsed files in a process-wide cache
// keyed by path, and a start that found the list already parsed would not be a start.
class SettingsFolder {
 public:
  explicit SettingsFolder(const QString &files) {
    if (!dir_.isValid()) std::abort();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path());
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Merrowfen"),
                       QStringLiteral("Tallowick"));
    settings.beginGroup(QStringLiteral("Tallowick"));
    // As a program that has run before leaves it: the sample record exists, so start-up does not redo it.
    settings.setValue(key::kSnapshot, QStringLiteral("1"));
    settings.setValue(key::kOption1, QStringLiteral("1"));
    settings.setValue(key::kOption2, QStringLiteral("0"));
    settings.setValue(key::kVolumeLevel, QStringLiteral("50"));
    if (!files.isEmpty()) settings.setValue(key::kFiles, files);
    settings.endGroup();
    settings.sync();
    if (settings.status() != QSettings::NoError) std::abort();
  }
  QString Path() const { return dir_.path(); }

 private:
  QTemporaryDir dir_;
};

// Notes the first paint a widget receives.
class PaintWatch : public QObject {
 public:
  explicit PaintWatch(QWidget *widget) : widget_(widget) { widget_->installEventFilter(this); }
  ~PaintWatch() override {
    if (widget_) widget_->removeEventFilter(this);
  }
  bool Painted() const { return painted_; }
  // Runs the event loop until the paint; false after timeoutMs without one.
  bool Wait(int timeoutMs = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (!painted_ && timer.elapsed() < timeoutMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return painted_;
  }

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (watched == widget_ && event->type() == QEvent::Paint) painted_ = true;
    return false;
  }

 private:
  QWidget *widget_;
  bool painted_ = false;
};

inline double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Everything queued so far, including deferred deletes and the layout and paint work it causes.
inline void Drain() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
}

}  // namespace tallowick::bench
