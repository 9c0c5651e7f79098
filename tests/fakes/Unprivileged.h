// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Root may read and write anywhere, so a denial is tried by a child process that, when the tests run as
// root, first gives up root for the unprivileged "nobody" user.
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace tallowick::test {

constexpr uid_t kNobody = 65534;
// The child's exit status when it could not give up root.
constexpr int kCouldNotDropPrivileges = 100;

// Runs body in the child and returns its result as the child's exit status (0..99), kCouldNotDropPrivileges,
// or -1 when no child could be made or it did not exit normally.
inline int RunUnprivileged(const std::function<int()> &body) {
  const bool root = ::geteuid() == 0;
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (root && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
      ::_exit(kCouldNotDropPrivileges);
    ::_exit(body());
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace tallowick::test
