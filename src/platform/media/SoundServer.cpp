// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/media/SoundServer_p.h"

#include <QDir>
#include <QFileInfo>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace tallowick::media {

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
  if (result == 0 || error == EINPROGRESS || error == EAGAIN) return Socket::Accepts;
  // No socket at all says nothing of a server that may be started on demand or reached another way.
  return error == ECONNREFUSED ? Socket::Refuses : Socket::Unknown;
}

// The server's addresses as libpulse reads them: PULSE_SERVER's list, else the socket in the runtime folder.
// Nothing when an address is not a local socket, or when no runtime folder is known.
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
  if (runtime.isEmpty()) return {};
  return {runtime + "/pulse/native"};
}

QByteArray FolderOf(const QByteArray &path) {
  const qsizetype slash = path.lastIndexOf('/');
  return slash <= 0 ? QByteArray("/") : path.left(slash);
}

}  // namespace

QList<QByteArray> SoundServerFolders() {
  QList<QByteArray> folders;
  for (const QByteArray &socket : LocalServerSockets())
    if (const QByteArray folder = FolderOf(socket); !folders.contains(folder)) folders << folder;
  return folders;
}

bool SoundServerAway() {
  const QList<QByteArray> sockets = LocalServerSockets();
  if (sockets.isEmpty()) return false;
  for (const QByteArray &socket : sockets)
    if (TryConnect(socket) != Socket::Refuses) return false;
  return true;
}

SoundServerWatch::SoundServerWatch(std::function<void()> changed) : changed_(std::move(changed)) {
  inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  stop_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (inotify_ < 0 || stop_ < 0) return;
  AddWatches();
  thread_ = std::thread([this] { Run(); });
}

SoundServerWatch::~SoundServerWatch() {
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(stop_, &one, sizeof one);
    thread_.join();
  }
  if (inotify_ >= 0) ::close(inotify_);
  if (stop_ >= 0) ::close(stop_);
}

// Adding a watch that is there already only refreshes it, so this runs again after every change: a folder that
// was created since is watched from then on.
void SoundServerWatch::AddWatches() {
  constexpr std::uint32_t kEvents = IN_CREATE | IN_MOVED_TO | IN_ATTRIB;
  for (const QByteArray &folder : SoundServerFolders()) {
    if (::inotify_add_watch(inotify_, folder.constData(), kEvents | IN_ONLYDIR) < 0)
      ::inotify_add_watch(inotify_, FolderOf(folder).constData(), kEvents | IN_ONLYDIR);
  }
}

void SoundServerWatch::Run() {
  for (;;) {
    pollfd fds[2] = {{stop_, POLLIN, 0}, {inotify_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents) return;
    if (!fds[1].revents) continue;
    alignas(inotify_event) char events[4096];
    while (::read(inotify_, events, sizeof events) > 0) {
    }
    AddWatches();
    changed_();
  }
}

}  // namespace tallowick::media
