// SPDX-License-Identifier: MIT
#include "private_tmpfs.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

namespace support {
namespace {

// Seen in a chroot: root as the test may be, "/" there is a folder of another mount, whose
// mounts cannot be made private from inside.
constexpr const char* kRootNoMountPoint = "/ is not a mount point here (a chroot?)";

bool rootIsAMountPoint() {
  std::ifstream mounts("/proc/self/mountinfo");
  std::string id, parent, device, root, point;
  for (std::string rest; mounts >> id >> parent >> device >> root >> point;) {
    if (point == "/") return true;
    std::getline(mounts, rest);
  }
  return false;
}

}  // namespace

std::string whyNoPrivateMounts() {
  if (::geteuid() != 0) return "needs root";
  if (!rootIsAMountPoint()) return kRootNoMountPoint;
  std::string why = "the system refuses";
  const pid_t child = ::fork();
  if (child == 0) ::_exit(enterPrivateMountNamespace() ? 0 : 1);
  int status = 0;
  if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
      WEXITSTATUS(status) == 0) {
    why = "mounting failed";
  }
  return why;
}

bool enterPrivateMountNamespace(std::string* why) {
  // Mounts made private first, or new ones would propagate back into the namespace we left.
  if (::unshare(CLONE_NEWNS) != 0) {
    if (why != nullptr) *why = std::strerror(errno);
    return false;
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    if (why != nullptr) *why = errno == EINVAL ? kRootNoMountPoint : std::strerror(errno);
    return false;
  }
  return true;
}

bool mountPrivateTmpfs(const std::filesystem::path& dir, const char* options, std::string* why) {
  if (!enterPrivateMountNamespace(why)) return false;
  if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, options) != 0) {
    if (why != nullptr) *why = std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace support
