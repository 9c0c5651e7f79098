// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Settings.h"

#include "platform/Failure.h"
#include "platform/LocalPath.h"

#include <cmath>

namespace tallowick {

QString ReadSetting(ISettingsStore &store, const QString &key, const QString &defaultValue) {
  return store.Read(key).value_or(defaultValue);
}

// The number default is turned into text, so with nothing stored a default of 50 comes back as
// "50".
QString ReadSetting(ISettingsStore &store, const QString &key, int defaultValue) {
  return store.Read(key).value_or(QString::number(defaultValue));
}

void WriteSetting(ISettingsStore &store, const QString &key, const QString &value) { store.Write(key, value); }

void WriteSettingSoon(ISettingsStore &store, const QString &key, const QString &value) { store.WriteSoon(key, value); }

namespace {

// Only space and tab count; unlike QString::trimmed, line breaks are not skipped.
bool IsBlank(QChar c) { return c == u' ' || c == u'\t'; }

}  // namespace

double ToNumberStrict(const QString &text) {
  const QString trimmed = text.trimmed();
  bool ok = false;
  // Digits with an optional sign and decimal part only: no hex, no exponent, no "inf".
  static const auto isNumberText = [](const QString &t) {
    int i = 0;
    if (i < t.size() && (t[i] == u'-' || t[i] == u'+')) ++i;
    int digits = 0;
    while (i < t.size() && t[i].isDigit() && t[i].unicode() < 128) ++i, ++digits;
    if (i < t.size() && t[i] == u'.') {
      ++i;
      while (i < t.size() && t[i].isDigit() && t[i].unicode() < 128) ++i, ++digits;
    }
    return digits > 0 && i == t.size();
  };
  const double value = isNumberText(trimmed) ? trimmed.toDouble(&ok) : 0.0;
  if (!ok) throw Failure(QStringLiteral("Type mismatch"), kErrTypeMismatch);
  return value;
}

double ToNumberLenient(const QString &text) {
  QString number;
  int i = 0;
  const auto skipBlanks = [&] {
    while (i < text.size() && IsBlank(text[i])) ++i;
  };
  skipBlanks();
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) number += text[i++];
  bool point = false;
  // Blanks inside the number are skipped rather than ending it: "  -1 2.3.4x" collects "-12.3", as
  // the second point stops the loop.
  for (; i < text.size(); ++i) {
    const QChar c = text[i];
    if (IsBlank(c)) continue;
    if (c.unicode() >= u'0' && c.unicode() <= u'9') {
      number += c;
    } else if (c == u'.' && !point) {
      point = true;
      number += c;
    } else {
      break;
    }
  }
  bool ok = false;
  const double value = number.toDouble(&ok);
  return ok ? value : 0.0;
}

long long RoundHalfEven(double value) {
  const double floor = std::floor(value);
  const double diff = value - floor;
  // Working from the floor keeps negatives right: -2.5 has floor -3 and diff 0.5, and -3 is odd,
  // so -2 results; 2.5 gives 2 and 3.5 gives 4.
  if (diff > 0.5) return static_cast<long long>(floor) + 1;
  if (diff < 0.5) return static_cast<long long>(floor);
  const auto f = static_cast<long long>(floor);
  return (f % 2 == 0) ? f : f + 1;
}

namespace {

constexpr QChar kRawEntryMark = u'\0';

// Upper case only, as the save writes it; a lower-case digit gives -1 and the piece is kept as
// stored.
int HexDigit(QChar c) {
  if (c >= u'0' && c <= u'9') return c.unicode() - u'0';
  if (c >= u'A' && c <= u'F') return c.unicode() - u'A' + 10;
  return -1;
}

}  // namespace

void AppendPersistedEntry(QString &text, QStringView entry) {
  if (!HoldsRawBytes(entry)) {
    text += entry;
    return;
  }
  text += kRawEntryMark;
  for (QChar c : entry) {
    if (IsRawByteChar(c.unicode())) {
      text += u'%';
      // The char's offset from 0xDC00 in upper-case hex, so 0xDCE9 becomes "%E9"; a literal
      // percent is escaped too, so decoding can tell it from a byte.
      text += QString::number(c.unicode() - 0xDC00, 16).toUpper();
    } else if (c == u'%') {
      text += QStringLiteral("%25");
    } else {
      text += c;
    }
  }
}

std::optional<QString> UnmarkedPersistedEntry(QStringView piece) {
  if (piece.isEmpty() || piece.front() != kRawEntryMark) return std::nullopt;
  QString entry;
  entry.reserve(piece.size());
  bool raw = false;
  for (qsizetype i = 1; i < piece.size(); ++i) {
    if (piece[i] != u'%') {
      entry += piece[i];
      continue;
    }
    // Both digits must lie inside the piece; a failed high digit makes low -1 as well.
    const int high = i + 2 < piece.size() ? HexDigit(piece[i + 1]) : -1;
    const int low = high >= 0 ? HexDigit(piece[i + 2]) : -1;
    const int byte = high * 16 + low;
    // Only what the save writes: anything else was not marked by it and stays as it is.
    if (low < 0 || (byte != '%' && byte < 0x80)) return std::nullopt;
    raw = raw || byte >= 0x80;
    entry += byte >= 0x80 ? QChar(RawByteChar(static_cast<unsigned char>(byte))) : QChar(u'%');
    i += 2;
  }
  // The save marks only entries holding raw bytes, so a marked piece without one is kept as it
  // stands.
  if (!raw) return std::nullopt;
  return entry;
}

QString JoinPersistedList(const QStringList &items) {
  qsizetype total = 0;
  for (const QString &item : items) total += item.size() + kListSeparator.size();
  QString text;
  text.reserve(total);
  for (const QString &item : items) {
    AppendPersistedEntry(text, item);
    // The separator follows every item, the last too, so splitting meets an empty trailing piece
    // and drops it.
    text += kListSeparator;
  }
  return text;
}

std::vector<QStringView> SplitPersistedListViews(QStringView text) {
  std::vector<QStringView> pieces;
  if (text.isEmpty()) return pieces;
  qsizetype from = 0;
  while (true) {
    const qsizetype at = text.indexOf(kListSeparator, from);
    const qsizetype end = at < 0 ? text.size() : at;
    const QStringView piece = text.mid(from, end - from);
    // A piece is kept only if it has a char other than a space; empty and all-space pieces are
    // dropped, while a tab counts as content.
    for (QChar c : piece) {
      if (c != u' ') {
        pieces.push_back(piece);
        break;
      }
    }
    if (at < 0) break;
    from = at + kListSeparator.size();
  }
  return pieces;
}

QStringList SplitPersistedList(const QString &text) {
  QStringList items;
  for (QStringView piece : SplitPersistedListViews(text))
    items.append(UnmarkedPersistedEntry(piece).value_or(piece.toString()));
  return items;
}

}  // namespace tallowick
