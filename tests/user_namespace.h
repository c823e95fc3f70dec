// A child in a user namespace of its own, as rootless containers and
// sandboxes run it: made by an unprivileged user, who holds every capability
// inside while only the ids of its maps are known there.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

#include "uci_driver.h"

namespace uci_test {

// Returned when no user namespace can be made here (not root, user
// namespaces disabled), for the caller to skip.
inline constexpr int kNoUserNamespace = -3;

namespace detail {

inline bool writeIdMap(pid_t pid, const char* name, const std::string& lines) {
  if (lines.empty()) return true;
  const std::string path = "/proc/" + std::to_string(pid) + "/" + name;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // The kernel takes a map in one write only.
  const bool written = ::write(fd, lines.data(), lines.size()) == static_cast<ssize_t>(lines.size());
  return ::close(fd) == 0 && written;
}

}  // namespace detail

// Runs body in a forked child that, as kUnprivilegedUid, makes a user
// namespace and is given the maps ("inside outside count" lines, empty for
// no map). This process writes the maps, which only root may do for other
// users' ids. Returns the child's exit code as runInChild does, or
// kNoUserNamespace.
inline int runInUserNamespace(const std::string& uidMap, const std::string& gidMap, const std::function<bool()>& body) {
  constexpr int kNoNamespaceExit = 3;
  if (::geteuid() != 0) return kNoUserNamespace;
  int made[2], mapped[2];
  if (::pipe(made) != 0) return -1;
  if (::pipe(mapped) != 0) {
    ::close(made[0]);
    ::close(made[1]);
    return -1;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(made[0]);
    ::close(mapped[1]);
    const bool inside = ::setgroups(0, nullptr) == 0 && ::setgid(kUnprivilegedUid) == 0 &&
                        ::setuid(kUnprivilegedUid) == 0 && ::unshare(CLONE_NEWUSER) == 0;
    const char state = inside ? 'y' : 'n';
    char reply = 'n';
    if (::write(made[1], &state, 1) != 1 || !inside || ::read(mapped[0], &reply, 1) != 1 || reply != 'y')
      ::_exit(kNoNamespaceExit);
    ::alarm(120);
    ::_exit(body() ? 0 : 1);
  }
  ::close(made[1]);
  ::close(mapped[0]);
  char state = 'n';
  if (pid > 0 && ::read(made[0], &state, 1) == 1 && state == 'y') {
    // Only a child that waits for the reply is sent one: a write to a pipe
    // nobody reads would end this process.
    const bool ok = detail::writeIdMap(pid, "uid_map", uidMap) && detail::writeIdMap(pid, "gid_map", gidMap);
    const char reply = ok ? 'y' : 'n';
    [[maybe_unused]] const ssize_t sent = ::write(mapped[1], &reply, 1);
  }
  ::close(made[0]);
  ::close(mapped[1]);
  if (pid < 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status)) return -1;
  return WEXITSTATUS(status) == kNoNamespaceExit ? kNoUserNamespace : WEXITSTATUS(status);
}

}  // namespace uci_test
