// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's stored values: reading with a caller's default, number conversions and the list format.
#include "platform/SettingsStore.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>
#include <vector>

namespace tallowick {

// The Volume Control frame's caption, followed by the level.
inline const QString kLevelCaptionPrefix = QStringLiteral("Volume Level = ");
inline const QString kListSeparator = QStringLiteral("||MySeparator12||");

namespace key {
inline const QString kOption1 = QStringLiteral("Option1");
inline const QString kOption2 = QStringLiteral("Option2");
inline const QString kVolumeLevel = QStringLiteral("Volume Level");
inline const QString kFiles = QStringLiteral("Files");
inline const QString kLastFolder = QStringLiteral("LastFolder");
inline const QString kSnapshot = QStringLiteral("Snapshot");
}  // namespace key

// The stored text, or the default as text when the key does not exist.
QString ReadSetting(ISettingsStore &store, const QString &key, const QString &defaultValue = QString());
QString ReadSetting(ISettingsStore &store, const QString &key, int defaultValue);
// Throws Failure when the value could not be stored.
void WriteSetting(ISettingsStore &store, const QString &key, const QString &value);
void WriteSettingSoon(ISettingsStore &store, const QString &key, const QString &value);

// The whole text must be a number; otherwise Failure "Type mismatch" (13).
double ToNumberStrict(const QString &text);
// The number at the start of the text, blanks ignored; 0 when there is none.
double ToNumberLenient(const QString &text);
// Nearest integer, halves to the even neighbour.
long long RoundHalfEven(double value);

// Every text followed by the separator.
QString JoinPersistedList(const QStringList &items);
// Appends one entry as it is stored. A name holding bytes that are not UTF-8 (platform/LocalPath.h) cannot be
// stored as text as it is: it is marked by a leading NUL, which no path holds, its raw bytes and '%' written as
// %XX. Every other entry is stored as it is.
void AppendPersistedEntry(QString &text, QStringView entry);
// The entry a marked piece stands for; nullopt when the piece is the entry itself.
std::optional<QString> UnmarkedPersistedEntry(QStringView piece);
// The entries of the pieces between separators that are not blank, untrimmed, in order.
QStringList SplitPersistedList(const QString &text);
// The same pieces as views into text, so a long list is restored without copying each entry; a marked piece
// still needs UnmarkedPersistedEntry.
std::vector<QStringView> SplitPersistedListViews(QStringView text);

}  // namespace tallowick
