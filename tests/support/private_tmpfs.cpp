// SPDX-License-Identifier: MIT
#include "private_tmpfs.h"

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace support {

bool enterPrivateMountNamespace(std::string* why) {
  // Mounts made private first, or new ones would propagate back into the namespace we left.
  if (::unshare(CLONE_NEWNS) != 0 ||
      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    if (why != nullptr) *why = std::strerror(errno);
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
