// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/HotKeySettings.h"

#include "platform/SettingsLog.h"

#include <QKeySequence>

namespace tallowick {

namespace {

bool IsModifierOnly(Qt::Key key) {
  return key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Alt || key == Qt::Key_Meta ||
         key == Qt::Key_AltGr || key == Qt::Key_Super_L || key == Qt::Key_Super_R;
}

}  // namespace

// Settings are visited in kHotKeySettings order; an absent or rejected value adds no entry, an
// empty or whitespace-only one adds an entry with no chosen combination, and a valid one adds its
// parsed combination next to the Ctrl+Shift default letter.
std::vector<ChosenHotKey> ReadHotKeyChoices(ISettingsStore &store) {
  std::vector<ChosenHotKey> choices;
  for (const HotKeySetting &setting : kHotKeySettings) {
    const std::optional<QString> value = store.Read(setting.settingKey);
    if (!value) continue;
    ChosenHotKey choice{kModControl | kModShift, setting.key, std::nullopt};
    const QString text = value->trimmed();
    if (!text.isEmpty()) {
      const QKeySequence sequence = QKeySequence::fromString(text, QKeySequence::PortableText);
      // A value must name exactly one combination with a real key: a sequence of two such as
      // "Ctrl+K, Ctrl+S", or one that is only a modifier, is rejected.
      const bool one = sequence.count() == 1 && sequence[0].key() != Qt::Key_unknown && sequence[0].key() != 0 &&
                       !IsModifierOnly(sequence[0].key());
      if (!one) {
        qCWarning(lcSettings).noquote() << QStringLiteral("\"%1\" of %2 names no key; Ctrl+Shift+%3 is used")
                                               .arg(*value, setting.settingKey, QChar::fromLatin1(setting.key));
        continue;
      }
      choice.chosen = sequence[0];
    }
    choices.push_back(choice);
  }
  return choices;
}

}  // namespace tallowick
