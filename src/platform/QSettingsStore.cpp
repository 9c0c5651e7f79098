// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/QSettingsStore.h"

#include "platform/Failure.h"
#include "platform/ProgramIdentity.h"
#include "platform/SettingsLog.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tallowick {

namespace {

const QString &kGroup = kDisplayName;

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
  auto settings =
      std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, kOrganizationName, kDisplayName);
  settings->beginGroup(kGroup);
  return settings;
}

}  // namespace

QSettingsStore::QSettingsStore(QThread *owner) : settings_(OpenSettings()) {
  MakeOwnerOnly(settings_->fileName());
  settings_->value(QStringLiteral("Option1"));  // reads the file now, so the stamp matches what is in memory
  stamp_ = FileStamp();
  if (owner) settings_->moveToThread(owner);
}

QSettingsStore::Stamp QSettingsStore::FileStamp() const {
  struct stat st {};
  if (::stat(QFile::encodeName(settings_->fileName()).constData(), &st) != 0) return {};
  return {static_cast<qint64>(st.st_ino), static_cast<qint64>(st.st_size), static_cast<qint64>(st.st_mtim.tv_sec),
          static_cast<qint64>(st.st_mtim.tv_nsec)};
}

QSettingsStore::~QSettingsStore() { Flush(); }

bool QSettingsStore::AlreadyStored(const QString &key, const QString &value) const {
  // Every sync rewrites the whole file, which holds the list: skip a value that is already on disk, as long
  // as no other copy of the program has written the file since we last read or wrote it.
  const QVariant stored = settings_->value(key);
  return !pending_ && stored.isValid() && stored.toString() == value && FileStamp() == stamp_;
}

void QSettingsStore::WriteSoon(const QString &key, const QString &value) {
  if (AlreadyStored(key, value)) return;
  settings_->setValue(key, value);
  pending_ = true;
  if (!soon_) {
    soon_ = std::make_unique<QTimer>();
    soon_->setSingleShot(true);
    soon_->setInterval(250);
    QObject::connect(soon_.get(), &QTimer::timeout, [this] { Flush(); });
  }
  soon_->start();
}

void QSettingsStore::Flush() {
  if (!pending_) return;
  try {
    Sync();
  } catch (const Failure &failure) {
    qCWarning(lcSettings).noquote() << failure.Description();
  }
}

QString QSettingsStore::FileName() const { return settings_->fileName(); }

std::optional<QString> QSettingsStore::Read(const QString &key) {
  const QVariant value = settings_->value(key);
  if (!value.isValid()) return std::nullopt;
  return value.toString();
}

void QSettingsStore::Write(const QString &key, const QString &value) {
  if (AlreadyStored(key, value)) return;
  const QVariant before = settings_->value(key);
  settings_->setValue(key, value);
  try {
    Sync();
  } catch (const Failure &) {
    // Qt keeps an unsaved value for the next save of the file by any settings object of the process: take it
    // back, or the refused value would be read as stored and reach the disk with a later write.
    if (before.isValid()) {
      settings_->setValue(key, before);
    } else {
      settings_->remove(key);  // never stored, so this removes nothing from the disk
    }
    throw;
  }
}

void QSettingsStore::Sync() {
  pending_ = false;
  if (soon_) soon_->stop();
  // A failure stays in the status of the object that met it; a fresh one tells about this save alone.
  if (settings_->status() != QSettings::NoError) settings_ = OpenSettings();
  settings_->sync();
  QSettings::Status status = settings_->status();
  if (status == QSettings::FormatError) {
    // A hand-broken file: what could be parsed has just been rewritten; read it back afresh.
    settings_ = OpenSettings();
    status = settings_->status();
  }
  if (status == QSettings::NoError) {
    ::chmod(QFile::encodeName(settings_->fileName()).constData(), 0600);
    stamp_ = FileStamp();
    return;
  }
  // The status stays set once failed; start again from what is on disk, where the old value still is.
  settings_ = OpenSettings();
  stamp_ = FileStamp();
  const QString why = status == QSettings::AccessError ? QStringLiteral("Permission denied or disk full")
                                                       : QStringLiteral("Settings file is not readable");
  throw Failure(QStringLiteral("Could not save settings to %1: %2").arg(settings_->fileName(), why),
                kErrPathFileAccess);
}

}  // namespace tallowick
