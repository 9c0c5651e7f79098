// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// File names are bytes; the program holds them as text. Every conversion between the two goes through here, so
// a name that is not valid UTF-8 keeps its bytes from where it enters (a listing, a drop, a dialog) to where it is
// opened: each byte that is not part of valid UTF-8 is held as the lone surrogate U+DC00 + byte (U+DC80..DCFF), the
// scheme of Python's "surrogateescape". Valid UTF-8 never decodes to a lone surrogate, so no name is changed.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

class QUrl;

namespace tallowick {

QString PathFromBytes(QByteArrayView bytes);
QByteArray PathToBytes(QStringView path);

// The character that holds a byte of 0x80 or more that is not part of valid UTF-8, and back.
constexpr char16_t RawByteChar(unsigned char byte) { return char16_t(0xDC00 + byte); }
constexpr bool IsRawByteChar(char16_t c) { return c >= 0xDC80 && c <= 0xDCFF; }
// Whether the text holds a byte that is not UTF-8 (and so cannot be shown or stored as it is).
bool HoldsRawBytes(QStringView path);

// The path for people to read: each raw byte shown as its Windows-1252 character, as old archives mostly mean.
QString DisplayPath(QStringView path);

// The path of a local file URL, its percent-encoded bytes kept (QUrl::toLocalFile turns them into U+FFFD);
// the empty text for any other URL.
QString PathFromUrl(const QUrl &url);
// The file URL of a path, its bytes percent-encoded.
QByteArray UrlFromPath(QStringView path);

// A path that came through Qt's own decoding (its file dialogs), where each undecodable byte became U+FFFD: the
// path on disk it stands for, found by listing the folders concerned; the path unchanged when it exists as it
// is, or when no single entry on disk matches.
QString RecoverQtPath(const QString &path);

}  // namespace tallowick
