// SPDX-License-Identifier: GPL-3.0-or-later
#include "playlist/PlaylistCommands.h"

#include "app/ErrorReport.h"
#include "app/Settings.h"
#include "platform/Failure.h"
#include "playlist/AddFolder.h"
#include "playlist/SampleFiles.h"

namespace tallowick {

namespace {

// Returns the text before the last '/', keeping "/" for a file at the root: "/m/a.wav" gives "/m",
// "/a.wav" gives "/", and a name with no '/' gives "".
QString ParentFolder(const QString &path) {
  const qsizetype slash = path.lastIndexOf(u'/');
  if (slash < 0) return QString();
  return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

}  // namespace

// For {"/m/a.wav", "/m/b.wav"} the result is "/m", NUL, "a.wav", NUL, "b.wav"; AddFiles splits it
// on NUL and joins each name back onto the first part.
QString FileDialogResultText(const QStringList &paths) {
  if (paths.isEmpty()) return QString();
  if (paths.size() == 1) return paths.front();
  const QString folder = ParentFolder(paths.front());
  // The prefix always ends in '/', so for the root folder "/" the names are stripped to "a.wav"
  // rather than left with a leading '/'.
  const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
  QString text = folder;
  for (const QString &path : paths) {
    text += QChar(0);
    // Dialogs choose in one folder; a path from elsewhere stays whole rather than being misjoined.
    text += path.startsWith(prefix) ? path.mid(prefix.size()) : path;
  }
  return text;
}

void AddFolder(const PlaylistServices &services) {
  // Each Step reports its own failure under its number and lets the later steps run, so a failed
  // import at 108 still resets the pointer at 110.
  ReportingProcedure procedure(services.boxes, loc::kPushButton2);
  QString lastFolder;
  procedure.Step(100, [&] { lastFolder = ReadSetting(services.settings, key::kLastFolder); });
  QString chosen;
  procedure.Step(102, [&] { chosen = BrowseForFolder(services.dialogs, kFolderDialogTitle, lastFolder); });
  // Also reached when the browse step failed, since chosen then stays empty; the last folder is
  // saved only for a real choice.
  if (chosen.isEmpty()) return;
  procedure.Step(104, [&] { WriteSetting(services.settings, key::kLastFolder, chosen); });
  procedure.Step(106, [&] { services.pointer.SetMousePointer(kPointerBusy); });
  procedure.Step(108, [&] { ImportFolderTree(services.ForImport(), chosen, kFolderPattern); });
  procedure.Step(110, [&] { services.pointer.SetMousePointer(kPointerDefault); });
}

void AddSamples(const PlaylistServices &services) {
  ReportingProcedure procedure(services.boxes, loc::kPushButton3);
  procedure.Step(100, [&] { LoadSampleFiles(services); });
}

void AddFiles(const PlaylistServices &services) {
  ReportingProcedure procedure(services.boxes, loc::kPushButton5);
  QString result;
  // A failure the handler does not take is reported, and result stays empty because the assignment
  // never completed, so the check below ends the command.
  const bool goOn = procedure.StepOr(
      100,
      [&] {
        result = FileDialogResultText(services.dialogs.OpenFiles(kAddFilesTitle, kAddFilesFilter));
        // A 30001-character result is refused here; the handler turns it into an information box
        // instead of an error report and ends the command.
        if (result.size() > kFileNameBufferSize)
          throw Failure(QStringLiteral("The file name buffer is too small"), kErrFileNameBufferTooSmall);
      },
      [&](const Failure &failure) {
        if (failure.Number() != kErrFileNameBufferTooSmall) return false;
        result.clear();
        services.boxes.Information(kTooManyFilesMessage);
        return true;
      });
  if (!goOn || result.isEmpty()) return;
  QStringList parts;
  procedure.Step(102, [&] { parts = result.split(QChar(0)); });
  // One part means one file, given as its full path.
  if (parts.size() == 1) {
    procedure.Step(104, [&] { services.playlist.Append(parts.front()); });
    return;
  }
  // Part 0 is the folder; a name already starting with '/' is used whole, as FileDialogResultText
  // left it.
  for (qsizetype i = 1; i < parts.size(); ++i) {
    // One step per file, so a failing append is reported and the remaining files are still added.
    procedure.Step(106, [&] {
      const QString &name = parts.at(i);
      services.playlist.Append(NormalizePath(name.startsWith(u'/') ? name : parts.front() + u'/' + name));
    });
  }
}

void ClearList(const PlaylistServices &services) {
  ReportingProcedure procedure(services.boxes, loc::kPushButton11);
  procedure.Step(100, [&] {
    // The busy pointer is the one AddFolder shows for the length of its import step.
    if (services.pointer.MousePointer() == kPointerBusy) return;
    services.playlist.Clear();
  });
}

void AddDroppedPaths(const PlaylistServices &services, const QStringList &paths) {
  ReportingProcedure procedure(services.boxes, kDropLocation);
  for (const QString &path : paths) {
    // Each path is its own step, so one failing path is reported and the rest are still handled;
    // all reports share one location and number.
    procedure.Step(100, [&] {
      if (IsFolder(services.fileSystem, path))
        ImportFolderTree(services.ForImport(), path, kDropPattern);
      else
        services.playlist.Append(path);
    });
  }
}

}  // namespace tallowick
