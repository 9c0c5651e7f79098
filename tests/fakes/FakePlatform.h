// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Fakes of the small platform services, recording what the program asked of them.
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/EventProcessor.h"
#include "platform/Failure.h"
#include "platform/MessageBoxes.h"
#include "platform/Notices.h"
#include "platform/SettingsStore.h"
#include "platform/Shell.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>

namespace tallowick::test {

// One recorded box: Information and Question carry the application title in force when they were
// shown, Warning carries its own title.
struct ShownBox {
  enum Kind { Information, Question, Warning } kind;
  QString title;
  QString text;
};

// Notices kept in order, as a user would have seen them come up.
class FakeNotices : public INotices {
 public:
  void Notify(const QString &text) override { texts << text; }
  QStringList texts;
};

class FakeMessageBoxes : public IMessageBoxes {
 public:
  // The box is recorded before whileOpen runs, so nested code already finds it in `shown`.
  void Information(const QString &text) override {
    shown.push_back({ShownBox::Information, title_, text});
    if (whileOpen) whileOpen();
  }
  bool Question(const QString &text) override {
    shown.push_back({ShownBox::Question, title_, text});
    if (whileOpen) whileOpen();
    return answerYes;
  }
  void Warning(const QString &title, const QString &text) override {
    shown.push_back({ShownBox::Warning, title, text});
    if (whileOpen) whileOpen();
  }
  // Only boxes shown after this call carry the new title; boxes already recorded keep theirs.
  void SetApplicationTitle(const QString &title) override { title_ = title; }
  QString ApplicationTitle() const override { return title_; }

  QStringList Texts() const {
    QStringList texts;
    for (const auto &box : shown) texts << box.text;
    return texts;
  }
  // Texts of the given kind only, in the order the boxes were shown.
  QStringList Texts(ShownBox::Kind kind) const {
    QStringList texts;
    for (const auto &box : shown)
      if (box.kind == kind) texts << box.text;
    return texts;
  }

  std::vector<ShownBox> shown;
  bool answerYes = false;
  // Runs while a box is open, as nested event processing would.
  std::function<void()> whileOpen;

 private:
  QString title_ = QStringLiteral("Tallowick");
};

class FakeSettingsStore : public ISettingsStore {
 public:
  // With failReads set it throws Failure number 5 before any lookup. A missing key gives nullopt,
  // which differs from a stored empty value.
  std::optional<QString> Read(const QString &key) override {
    if (failReads) throw Failure(QStringLiteral("Settings store unavailable"), 5);
    if (!values.contains(key)) return std::nullopt;
    return values.value(key);
  }
  // The key is logged before the failure check, so a failed write shows in `writes` but leaves
  // `values` unchanged.
  void Write(const QString &key, const QString &value) override {
    writes << key;
    if (failWrites) throw Failure(QStringLiteral("Settings could not be saved"), 75);
    values[key] = value;
  }

  void Flush() override { ++flushes; }

  QMap<QString, QString> values;
  QStringList writes;
  int flushes = 0;
  bool failReads = false;
  bool failWrites = false;
};

class FakeEventProcessor : public IEventProcessor {
 public:
  // Counts every call and runs onProcess on each one, standing in for nested event handling.
  void ProcessEvents() override {
    ++calls;
    if (onProcess) onProcess();
  }
  int calls = 0;
  std::function<void()> onProcess;
};

class FakeClock : public IClock {
 public:
  // Each reading adds step before returning: step 0 freezes time, and step 1000 from 0 reads 1000,
  // 2000, 3000, and so on.
  std::int64_t NowMs() override { return now += step; }
  std::int64_t now = 0;
  std::int64_t step = 0;
};

// Returns the scripted values in turn, then repeats the last one.
class FakeRandom : public IRandom {
 public:
  void Reseed() override { ++reseeds; }
  // With no values it returns 0.0. The last value is never popped, so {0.2, 0.7} gives 0.2, 0.7,
  // 0.7, and so on.
  double Next() override {
    if (values.empty()) return 0.0;
    const double v = values.front();
    if (values.size() > 1) values.pop_front();
    return v;
  }
  std::deque<double> values;
  int reseeds = 0;
};

class FakeDialogs : public IDialogs {
 public:
  // Title and filter are recorded before any scripted failure is thrown, so a failed open is still
  // logged.
  QStringList OpenFiles(const QString &title, const QString &filter) override {
    openTitles << title;
    openFilters << filter;
    if (openFailure) throw *openFailure;
    return chosenFiles;
  }
  // onBrowse runs before the return, so it can change chosenFolder or act while the dialog is
  // open.
  QString BrowseForFolder(const QString &title, const QString &start) override {
    browseTitles << title;
    browseStarts << start;
    if (onBrowse) onBrowse();
    return chosenFolder;
  }
  QStringList chosenFiles;
  QString chosenFolder;
  std::optional<Failure> openFailure;
  std::function<void()> onBrowse;
  QStringList openTitles, openFilters, browseTitles, browseStarts;
};

class FakeShell : public IShell {
 public:
  void OpenFolder(const QString &path) override { opened << path; }
  QStringList opened;
};

}  // namespace tallowick::test
