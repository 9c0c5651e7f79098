// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/Startup.h"

#include "app/ErrorReport.h"
#include "app/Settings.h"
#include "platform/Failure.h"
#include "playback/PlayerState.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace tallowick {

// Any exception from the file system is turned into false.
bool FileExists(IFileSystem &files, const QString &path) {
  try {
    return files.FileExists(path);
  } catch (...) {
    return false;
  }
}

QString ApplicationTitleFor(const QString &displayName) {
  // A name without spaces has no word to cut; it stays whole.
  QString title = displayName;
  // Drops the last word at least once whenever there is a space, then keeps dropping words while
  // the title is over 40 characters: "Wav Player Pro" gives "Wav Player".
  do {
    const qsizetype space = title.lastIndexOf(u' ');
    if (space < 0) break;
    title = title.left(space);
  } while (title.size() > 40);
  return title;
}

void SetApplicationTitle(IMessageBoxes &boxes) { boxes.SetApplicationTitle(ApplicationTitleFor(kDisplayName)); }

void ApplySkin(IFormHost &form, AppContext &app) {
  const QString path = app.programFolder + QStringLiteral("/x/o.cjs");
  // An ordinary listing finds neither hidden nor system files.
  const auto attributes = app.files.Attributes(path);
  // A missing file, unreadable attributes, or a hidden or system attribute skips the skin without
  // any error.
  if (!app.files.IsExistingFile(path) || !attributes || (*attributes & (kAttrHidden | kAttrSystem))) return;
  form.SetButtonFaceBackgrounds();
  ISkinEngine &skin = form.Skin();
  skin.LoadSkin(path, QString());
  // The bit is added to the engine's existing options rather than replacing them.
  skin.SetOptions(skin.Options() | kSkinOptionBit);
  for (const int flag : kSkinFlagsTurnedOn) skin.SetFlag(flag, true);
  skin.ApplyWindow();
}

void Form_Load(IFormHost &form, AppContext &app) {
  ReportingProcedure proc(app.boxes, loc::kFormLoad);
  proc.Step(102, [&] { ApplySkin(form, app); });
  proc.Step(104, [&] {
    form.SetCaption(kDisplayName);
    form.SetApplicationIcon();
    SetApplicationTitle(app.boxes);
  });
  const QString cursor = app.programFolder + QStringLiteral("/HAND-M.CUR");
  // A missing cursor file skips the load, and the default pointing hand stays in use.
  if (proc.Test(106, [&] { return FileExists(app.files, cursor); }))
    proc.Step(108, [&] { form.LoadCursorPicture(cursor); });
  const auto snapshotEmpty = [&] { return ReadSetting(app.settings, key::kSnapshot).isEmpty(); };
  // The snapshot setting is read afresh before each recording, so the second one runs only if it
  // is still empty after the first.
  if (proc.Test(110, snapshotEmpty)) proc.Step(110, [&] { form.RecordSampleFiles(); });
  if (proc.Test(126, snapshotEmpty)) proc.Step(126, [&] { form.RecordSampleFiles(); });
  proc.Step(128, [&] { form.CreatePlayer(); });
  proc.Step(130, [&] { form.AddListColumn(QStringLiteral("WAV File(s)")); });
  proc.Step(132, [&] { form.SetListColumnWidthTwips(6500); });
  QString files;
  proc.Step(134, [&] { files = ReadSetting(app.settings, key::kFiles); });
  // An empty stored list leaves the list untouched; Form_QueryUnload stores whatever text the list
  // has, so an empty list at close skips this on the next start.
  if (proc.Test(136, [&] { return !files.isEmpty(); })) proc.Step(144, [&] { form.RestoreList(files); });
  // Selecting a button saves both keys, so read both stored values before either is selected.
  QString option2 = QStringLiteral("0");
  // Read before either button is selected, since a selection overwrites both stored values; a
  // missing value counts as 0.
  proc.Step(148, [&] { option2 = ReadSetting(app.settings, key::kOption2, 0); });
  // A missing first option counts as 1, so random order is selected by default.
  proc.Step(148, [&] { form.SelectRandomOrder(ToNumberStrict(ReadSetting(app.settings, key::kOption1, 1)) == 1); });
  proc.Step(150, [&] { form.SelectListOrder(ToNumberStrict(option2) == 1); });
  proc.Step(152, [&] {
    // A missing level counts as 50.
    const double level = ToNumberLenient(ReadSetting(app.settings, key::kVolumeLevel, 50));
    // Halves round to the even neighbour: 50.5 gives 50, 51.5 gives 52.
    const long long rounded = RoundHalfEven(level);
    // A rounded value outside the 32-bit signed range raises an overflow instead of being
    // truncated by the cast.
    if (rounded < -2147483648LL || rounded > 2147483647LL) throw Failure(QStringLiteral("Overflow"), kErrOverflow);
    form.SetVolumeLevel(static_cast<int>(rounded));
  });
  // The caption uses the level read back from the form, not the rounded value.
  proc.Step(154, [&] { form.SetVolumeCaption(kLevelCaptionPrefix + QString::number(form.VolumeLevel())); });
  proc.Step(156, [&] { form.SetPlayerVolumeFromLevel(); });
  proc.Step(160, [&] { form.SetPlaySelectedNext(true); });
  proc.Step(162, [&] {
    form.SetTrayTip(kDisplayName);
    form.SetApplicationIcon();
  });
  // Put in the tray only after the tip and icon above are set.
  proc.Step(164, [&] { form.SetInTray(true); });
  proc.Step(166, [&] { form.EnableHotKeyStart(true); });
  proc.Step(168, [&] { form.SetHotKeyStartInterval(10); });
}

void Form_QueryUnload(IFormHost &form, AppContext &app) {
  ReportingProcedure proc(app.boxes, loc::kFormQueryUnload);
  // Stops the player only when it is not already stopped.
  if (proc.Test(100, [&] { return form.PlayerState() != kPlayerStopped; })) proc.Step(100, [&] { form.StopPlayer(); });
  proc.Step(102, [&] { form.SetInTray(false); });
  proc.Step(104, [&] { form.EnableHotKeyStart(false); });
  proc.Step(106, [&] { form.ProcessEvents(); });
  proc.Step(108, [&] { form.ProcessEvents(); });
  QString text;
  // The list text is taken after the player has stopped and the tray and hot keys are off, and is
  // saved before the program ends.
  proc.Step(114, [&] { text = form.PersistedListText(); });
  proc.Step(118, [&] { WriteSetting(app.settings, key::kFiles, text); });
  proc.Step(120, [&] { form.ProcessEvents(); });
  proc.Step(122, [&] { form.ProcessEvents(); });
  // Ends the program only after the list has been written to the settings.
  proc.Step(126, [&] { form.EndProgram(); });
}

QString ProgramFolder() {
  const QString exe = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
  QString folder = QFileInfo(exe).absolutePath();
  // The root keeps its slash because its size is 1: "/" stays "/".
  if (folder.size() > 1 && folder.endsWith(u'/')) folder.chop(1);
  return folder;
}

}  // namespace tallowick
