#include "platform/QSettingsStore.h"

#include "platform/Failure.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tallowick {

namespace {

const QString kGroup = QStringLiteral("Tallowick");

// The list and the sample record are private: create the file owner-only before the store
// first writes it, and keep it so (the atomic rewrite keeps the permissions of the file it replaces).
void MakeOwnerOnly(const QString &fileName) {
  const QByteArray path = QFile::encodeName(fileName);
  QDir().mkpath(QFileInfo(fileName).absolutePath());
  ::chmod(QFile::encodeName(QFileInfo(fileName).absolutePath()).constData(), 0700);
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
  ::chmod(path.constData(), 0600);
}

std::unique_ptr<QSettings> OpenSettings() {
  auto settings = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                              QStringLiteral("Merrowfen"), QStringLiteral("Tallowick"));
  settings->beginGroup(kGroup);
  return settings;
}

}  // namespace

QSettingsStore::QSettingsStore() : settings_(OpenSettings()) { MakeOwnerOnly(settings_->fileName()); }

QSettingsStore::~QSettingsStore() = default;

QString QSettingsStore::FileName() const { return settings_->fileName(); }

std::optional<QString> QSettingsStore::Read(const QString &key) {
  const QVariant value = settings_->value(key);
  if (!value.isValid()) return std::nullopt;
  return value.toString();
}

void QSettingsStore::Write(const QString &key, const QString &value) {
  settings_->setValue(key, value);
  Sync();
}

void QSettingsStore::Flush() { Sync(); }

void QSettingsStore::Sync() {
  settings_->sync();
  QSettings::Status status = settings_->status();
  if (status == QSettings::FormatError) {
    // A hand-broken file: what could be parsed has just been rewritten; read it back afresh.
    settings_ = OpenSettings();
    status = settings_->status();
  }
  if (status == QSettings::NoError) {
    ::chmod(QFile::encodeName(settings_->fileName()).constData(), 0600);
    return;
  }
  // The status stays set once failed; start again from what is on disk, where the old value still is.
  settings_ = OpenSettings();
  const QString why = status == QSettings::AccessError ? QStringLiteral("Permission denied or disk full")
                                                       : QStringLiteral("Settings file is not readable");
  throw Failure(QStringLiteral("Could not save settings to %1: %2").arg(settings_->fileName(), why), 75);
}

}  // namespace tallowick
