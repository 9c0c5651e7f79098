// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Settings.h"

#include "platform/Failure.h"

#include <cmath>

namespace tallowick {

QString ReadSetting(ISettingsStore &store, const QString &key, const QString &defaultValue) {
  return store.Read(key).value_or(defaultValue);
}

QString ReadSetting(ISettingsStore &store, const QString &key, int defaultValue) {
  return store.Read(key).value_or(QString::number(defaultValue));
}

void WriteSetting(ISettingsStore &store, const QString &key, const QString &value) { store.Write(key, value); }

void WriteSettingSoon(ISettingsStore &store, const QString &key, const QString &value) { store.WriteSoon(key, value); }

namespace {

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
  if (diff > 0.5) return static_cast<long long>(floor) + 1;
  if (diff < 0.5) return static_cast<long long>(floor);
  const auto f = static_cast<long long>(floor);
  return (f % 2 == 0) ? f : f + 1;
}

QString JoinPersistedList(const QStringList &items) {
  qsizetype total = 0;
  for (const QString &item : items) total += item.size() + kListSeparator.size();
  QString text;
  text.reserve(total);
  for (const QString &item : items) {
    text += item;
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
  for (QStringView piece : SplitPersistedListViews(text)) items.append(piece.toString());
  return items;
}

}  // namespace tallowick
