// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/GstOutputLife_p.h"

#include <cerrno>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace tallowick::gstimpl {

namespace {

enum class Socket { Accepts, Refuses, Unknown };

Socket TryConnect(const QByteArray &path) {
  sockaddr_un address{};
  if (path.isEmpty() || static_cast<std::size_t>(path.size()) >= sizeof address.sun_path) return Socket::Unknown;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return Socket::Unknown;
  const int result = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
  const int error = errno;
  ::close(fd);
  return result == 0 || error == EINPROGRESS || error == EAGAIN ? Socket::Accepts : Socket::Refuses;
}

// The server's addresses as libpulse reads them: PULSE_SERVER's list, else the socket in the runtime folder.
// Nothing when an address is not a local socket, or when no local server was ever set up.
QList<QByteArray> LocalServerSockets() {
  const QByteArray named = qgetenv("PULSE_SERVER");
  QList<QByteArray> sockets;
  if (!named.isEmpty()) {
    for (QByteArray entry : named.split(' ')) {
      if (entry.isEmpty()) continue;
      if (entry.startsWith('{')) entry = entry.mid(entry.indexOf('}') + 1);  // meant for one machine only
      if (entry.startsWith("unix:")) entry = entry.mid(5);
      if (!entry.startsWith('/')) return {};
      sockets << entry;
    }
    return sockets;
  }
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (runtime.isEmpty() || !QDir(QString::fromLocal8Bit(runtime + "/pulse")).exists()) return {};
  return {runtime + "/pulse/native"};
}

}  // namespace

QStringList SoundServerFolders() {
  QStringList folders;
  for (const QByteArray &socket : LocalServerSockets()) {
    const QString folder = QFileInfo(QFile::decodeName(socket)).absolutePath();
    if (!folders.contains(folder)) folders << folder;
  }
  return folders;
}

bool SoundServerAway() {
  const QList<QByteArray> sockets = LocalServerSockets();
  if (sockets.isEmpty()) return false;
  for (const QByteArray &socket : sockets)
    if (TryConnect(socket) != Socket::Refuses) return false;
  return true;
}

OutputLife::OutputLife(std::chrono::milliseconds retry, std::function<bool()> takeUp, QStringList watched)
    : takeUp_(std::move(takeUp)), folders_(std::move(watched)) {
  retry_.setInterval(retry);
  // Once a second is often enough to be back soon after the server, and rare enough to cost nothing meanwhile.
  retry_.setTimerType(Qt::CoarseTimer);
  QObject::connect(&retry_, &QTimer::timeout, [this] { Try(); });
}

void OutputLife::Lost(bool wanted) {
  state_ = State::Lost;
  Wanted(wanted);
}

void OutputLife::Wanted(bool wanted) {
  if (state_ == State::Playing) return;
  state_ = wanted ? State::Waiting : State::Lost;
  if (wanted && !retry_.isActive()) retry_.start();
  if (!wanted) retry_.stop();
  Watch(wanted);
}

void OutputLife::Back() {
  state_ = State::Playing;
  retry_.stop();
  Watch(false);
}

void OutputLife::Watch(bool on) {
  if (!on || folders_.isEmpty()) {
    watcher_.reset();
    return;
  }
  if (watcher_) return;
  watcher_ = std::make_unique<QFileSystemWatcher>();
  for (const QString &folder : folders_)
    if (QFileInfo(folder).isDir()) watcher_->addPath(folder);
  QObject::connect(watcher_.get(), &QFileSystemWatcher::directoryChanged, watcher_.get(), [this] {
    // Not from within the watcher's own signal: a take-up that succeeds deletes it.
    QTimer::singleShot(0, watcher_.get(), [this] { Try(); });
  });
}

void OutputLife::Try() {
  if (state_ != State::Waiting) return retry_.stop();
  // takeUp calls Back when it succeeds.
  takeUp_();
}

}  // namespace tallowick::gstimpl
