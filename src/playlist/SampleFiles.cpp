// SPDX-License-Identifier: GPL-3.0-or-later
#include "playlist/SampleFiles.h"

#include "app/Settings.h"
#include "platform/Failure.h"
#include "playlist/AddFolder.h"

namespace tallowick {

namespace {

// Both checks run before any byte is read, so an empty key never reaches KeyCode's indexing; a
// text of exactly 32767 bytes still passes.
void CheckArguments(const QByteArray &bytes, const QByteArray &key) {
  if (key.isEmpty()) throw Failure(QStringLiteral("Invalid procedure call or argument"), kErrInvalidProcedureCall);
  if (bytes.size() > kScrambleLimit) throw Failure(QStringLiteral("Overflow"), kErrOverflow);
}

// The cast gives key bytes above 127 the codes 128..255 instead of negative values.
int KeyCode(const QByteArray &key, qsizetype position) { return static_cast<unsigned char>(key.at(position)); }

}  // namespace

// "/opt/app" and "/" give "/opt/app/Samples" and "/Samples"; the result never ends in '/'.
QString SampleFolder(const QString &programFolder) {
  return programFolder.endsWith(u'/') ? programFolder + QStringLiteral("Samples")
                                      : programFolder + QStringLiteral("/Samples");
}

QByteArray ScrambleBytes(IEventProcessor &events, const QByteArray &bytes, const QByteArray &key) {
  CheckArguments(bytes, key);
  QByteArray out;
  out.reserve(bytes.size());
  qsizetype k = 0;
  for (const char byte : bytes) {
    // Called once per byte, so a 32767-byte text processes events 32767 times.
    events.ProcessEvents();
    const int c = static_cast<unsigned char>(byte);
    const int kc = KeyCode(key, k);
    // The index wraps after the last key byte: with an 8-byte key, the ninth input byte uses key
    // byte 0 again.
    if (++k >= key.size()) k = 0;
    int v = c + kc;
    // Wraps by 255, not 256: byte 200 with key code 100 gives 300, stored as 45.
    if (v > 255) v -= 255;
    out.append(static_cast<char>(v));
  }
  return out;
}

QByteArray UnscrambleBytes(IEventProcessor &events, const QByteArray &bytes, const QByteArray &key) {
  CheckArguments(bytes, key);
  QByteArray out;
  out.reserve(bytes.size());
  qsizetype k = 0;
  for (const char byte : bytes) {
    events.ProcessEvents();
    const int c = static_cast<unsigned char>(byte);
    const int kc = KeyCode(key, k);
    int v = c - kc;
    // Inverts the wrap above: 45 minus 100 is -55, plus 255 gives 200 again.
    if (v < 1) v += 255;
    out.append(static_cast<char>(v));
    // Advanced after use, which picks the same key position per byte as ScrambleBytes' advance
    // before its sum.
    if (++k >= key.size()) k = 0;
  }
  return out;
}

QString ScrambleText(IEventProcessor &events, const QString &text, const QString &key) {
  // fromLatin1 turns each scrambled byte into one character of equal code, so the stored string
  // carries the bytes unchanged.
  return QString::fromLatin1(ScrambleBytes(events, text.toUtf8(), key.toUtf8()));
}

QString UnscrambleText(IEventProcessor &events, const QString &text, const QString &key) {
  // The text must hold only codes up to U+00FF for toLatin1 to give back the scrambled bytes.
  return QString::fromUtf8(UnscrambleBytes(events, text.toLatin1(), key.toUtf8()));
}

void RecordSampleFiles(IFileSystem &fileSystem, IEventProcessor &events, ISettingsStore &settings,
                       const QString &programFolder) {
  const QString folder = SampleFolder(programFolder);
  const QStringList names = ListFiles(fileSystem, folder, QStringLiteral("*.*"));
  QStringList paths;
  paths.reserve(names.size());
  // SampleFolder ends in "Samples", so this join adds exactly one '/'.
  for (const QString &name : names) paths.append(folder + u'/' + name);
  // An empty folder joins to "" and stores an empty record.
  WriteSetting(settings, key::kSnapshot, ScrambleText(events, paths.join(u'|'), kScrambleKey));
}

void LoadSampleFiles(const PlaylistServices &services) {
  // A missing setting reads as "" and unscrambles to "", so nothing is appended, but the question
  // below is still asked.
  const QString plain = UnscrambleText(services.events, ReadSetting(services.settings, key::kSnapshot), kScrambleKey);
  if (!plain.isEmpty()) {
    const QStringList parts = plain.split(u'|');
    for (const QString &path : parts) {
      // Files gone since the record was made are skipped, and each path is checked against the
      // list as it stands at that moment.
      if (services.fileSystem.FileExists(path) && !IsInPlaylist(services.playlist, path))
        services.playlist.Append(path);
    }
  }
  // Asked whether or not anything was appended.
  if (services.boxes.Question(kOpenSampleFolderQuestion))
    services.shell.OpenFolder(SampleFolder(services.programFolder));
}

bool IsInPlaylist(const Playlist &playlist, const QString &path) { return playlist.Contains(path); }

}  // namespace tallowick
