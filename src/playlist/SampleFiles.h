// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The sample files installed with the program: their scrambled record and loading them into the list.
#include "platform/EventProcessor.h"
#include "platform/FileSystem.h"
#include "platform/SettingsStore.h"
#include "playlist/Playlist.h"
#include "playlist/PlaylistServices.h"

#include <QByteArray>
#include <QString>

namespace tallowick {

inline const QString kScrambleKey = QStringLiteral("pinecove");
inline const QString kOpenSampleFolderQuestion = QStringLiteral(
    "Would you like this software to open the folder where these sample files are stored (so that you can view "
    "them before working with them)?");
// Longest text the scrambler takes, in bytes.
inline constexpr int kScrambleLimit = 32767;

QString SampleFolder(const QString &programFolder);

// Byte-level scrambler, modulo 255 on codes 1..255; events are processed once per byte.
// Throws Failure "Overflow" (6) for more than 32767 bytes.
QByteArray ScrambleBytes(IEventProcessor &events, const QByteArray &bytes, const QByteArray &key);
QByteArray UnscrambleBytes(IEventProcessor &events, const QByteArray &bytes, const QByteArray &key);

// Scrambles the UTF-8 bytes of text; the result holds each scrambled byte as the character U+0001..U+00FF.
QString ScrambleText(IEventProcessor &events, const QString &text, const QString &key);
// The inverse: text holds one byte per character (U+0001..U+00FF); the unscrambled bytes are read as UTF-8.
QString UnscrambleText(IEventProcessor &events, const QString &text, const QString &key);

// Writes "Snapshot": the sample paths joined by "|", scrambled. Failures pass to the caller.
void RecordSampleFiles(IFileSystem &fileSystem, IEventProcessor &events, ISettingsStore &settings,
                       const QString &programFolder);
// Appends the recorded samples that exist and are not in the list, then offers to open the sample folder.
// Failures pass to the caller (AddSamples reports them).
void LoadSampleFiles(const PlaylistServices &services);
bool IsInPlaylist(const Playlist &playlist, const QString &path);

}  // namespace tallowick
