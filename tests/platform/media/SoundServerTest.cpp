// SPDX-License-Identifier: GPL-3.0-or-later
// When the output gives up on the sound server without trying it: only when every socket it could use is there and
// refuses. A server that is merely somewhere else (no socket where we look, a system-wide one, one over the
// network) must be tried, or the player waits for it for good.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <QTemporaryDir>

#include <cstring>
#include <optional>

#include "platform/media/SoundServer_p.h"

namespace tallowick::media {
namespace {

// A Unix socket at path: listening, or bound and closed again, so that the file stays and refuses as a dead
// server's does.
class ServerSocket {
 public:
  ServerSocket(const QByteArray &path, bool listening) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    EXPECT_EQ(::bind(fd_, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0) << path.constData();
    if (listening) {
      EXPECT_EQ(::listen(fd_, 4), 0);
    } else {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~ServerSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  ServerSocket(const ServerSocket &) = delete;
  ServerSocket &operator=(const ServerSocket &) = delete;

 private:
  int fd_ = -1;
};

// Sets or clears a variable for the length of a case.
class ScopedEnv {
 public:
  ScopedEnv(const char *name, std::optional<QByteArray> value) : name_(name) {
    if (qEnvironmentVariableIsSet(name)) old_ = qgetenv(name);
    if (value)
      qputenv(name, *value);
    else
      qunsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      qputenv(name_, *old_);
    else
      qunsetenv(name_);
  }
  ScopedEnv(const ScopedEnv &) = delete;
  ScopedEnv &operator=(const ScopedEnv &) = delete;

 private:
  const char *name_;
  std::optional<QByteArray> old_;
};

TEST(SoundServer, IsAwayOnlyWhenEverySocketItCouldUseIsThereAndRefuses) {
  enum class At { Missing, Refusing, Listening };
  struct Case {
    const char *what;
    // The sockets: "a" and "b" in the test's folder; "runtime" is $XDG_RUNTIME_DIR/pulse/native.
    std::optional<const char *> pulseServer;  // PULSE_SERVER, with {dir} for the folder; unset when empty
    At a, b, runtime;
    bool away;
  };
  const Case cases[] = {
      {"the runtime folder's socket refuses: the server died", std::nullopt, At::Missing, At::Missing, At::Refusing,
       true},
      {"the runtime folder's socket listens", std::nullopt, At::Missing, At::Missing, At::Listening, false},
      {"no socket in the runtime folder: a server started on demand or set up elsewhere", std::nullopt, At::Missing,
       At::Missing, At::Missing, false},
      {"the named socket refuses", "unix:{dir}/a", At::Refusing, At::Missing, At::Listening, true},
      {"the named socket is not there", "unix:{dir}/a", At::Missing, At::Missing, At::Refusing, false},
      {"one of two named sockets listens", "{dir}/a unix:{dir}/b", At::Refusing, At::Listening, At::Missing, false},
      {"both named sockets refuse", "{dir}/a {dir}/b", At::Refusing, At::Refusing, At::Missing, true},
      {"a server over the network is never known to be away", "tcp:192.0.2.1:4713", At::Missing, At::Missing,
       At::Refusing, false},
      {"a network server among local ones", "{dir}/a tcp:192.0.2.1", At::Refusing, At::Missing, At::Missing, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir dir(QStringLiteral("/tmp/tw-sock-XXXXXX"));  // short: a socket's path has 108 bytes at most
    ASSERT_TRUE(dir.isValid());
    const QByteArray root = dir.path().toUtf8();
    ASSERT_EQ(::mkdir((root + "/run").constData(), 0700), 0);
    ASSERT_EQ(::mkdir((root + "/run/pulse").constData(), 0700), 0);
    std::optional<ServerSocket> a, b, runtime;
    const auto make = [](std::optional<ServerSocket> &socket, const QByteArray &path, At at) {
      if (at != At::Missing) socket.emplace(path, at == At::Listening);
    };
    make(a, root + "/a", c.a);
    make(b, root + "/b", c.b);
    make(runtime, root + "/run/pulse/native", c.runtime);
    const ScopedEnv runtimeDir("XDG_RUNTIME_DIR", root + "/run");
    const ScopedEnv server("PULSE_SERVER", c.pulseServer
                                               ? std::optional(QByteArray(*c.pulseServer).replace("{dir}", root))
                                               : std::nullopt);
    EXPECT_EQ(SoundServerAway(), c.away);
  }
}

TEST(SoundServer, WatchesTheFoldersWhereItsSocketsAppear) {
  const ScopedEnv runtimeDir("XDG_RUNTIME_DIR", QByteArray("/run/user/1000"));
  {
    const ScopedEnv server("PULSE_SERVER", std::nullopt);
    EXPECT_EQ(SoundServerFolders(), QList<QByteArray>{"/run/user/1000/pulse"});
  }
  {
    const ScopedEnv server("PULSE_SERVER", QByteArray("unix:/srv/a/native {host}/srv/b/native /srv/a/other"));
    EXPECT_EQ(SoundServerFolders(), (QList<QByteArray>{"/srv/a", "/srv/b"}));
  }
  {
    const ScopedEnv server("PULSE_SERVER", QByteArray("tcp:192.0.2.1"));
    EXPECT_TRUE(SoundServerFolders().isEmpty());
  }
}

}  // namespace
}  // namespace tallowick::media
