// SPDX-License-Identifier: MIT
#include "output/replace_check.h"

#include <linux/magic.h>
#include <sys/statfs.h>
#include <sys/xattr.h>

#include <cerrno>
#include <map>
#include <optional>
#include <string>

namespace output::detail {

namespace {

// Not in <linux/magic.h>.
constexpr unsigned long kConfigFsMagic = 0x62656570;
constexpr unsigned long kFuseCtlMagic = 0x65735543;

// onKernelFileSystem compares a file's statfs type with these values; a type that is not listed
// counts as ordinary storage.
constexpr unsigned long kKernelFileSystems[] = {
    PROC_SUPER_MAGIC,     SYSFS_MAGIC,           DEBUGFS_MAGIC,        TRACEFS_MAGIC,
    SECURITYFS_MAGIC,     SELINUX_MAGIC,         SMACK_MAGIC,          AAFS_MAGIC,
    CGROUP_SUPER_MAGIC,   CGROUP2_SUPER_MAGIC,   RDTGROUP_SUPER_MAGIC, BPF_FS_MAGIC,
    PSTOREFS_MAGIC,       EFIVARFS_MAGIC,        BINFMTFS_MAGIC,       NSFS_MAGIC,
    OPENPROM_SUPER_MAGIC, USBDEVICE_SUPER_MAGIC, XENFS_SUPER_MAGIC,    kConfigFsMagic,
    kFuseCtlMagic,
};

// Both calls follow the same pattern: ask for the size, then fetch; the value may grow between
// the two, so try again on ERANGE.
template <class Call>
std::optional<std::string> fetch(Call&& call) {
  // The bound ends the loop for a value that grows between every pair of calls; errno is then
  // still ERANGE, which attributesOf treats as unreadable.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const ssize_t size = call(nullptr, 0);
    if (size < 0) return std::nullopt;
    std::string value(static_cast<std::size_t>(size), '\0');
    const ssize_t got = call(value.data(), value.size());
    if (got >= 0) {
      // The value may also have shrunk since the size was asked, so the count from the second call
      // sets the length.
      value.resize(static_cast<std::size_t>(got));
      return value;
    }
    if (errno != ERANGE) return std::nullopt;
  }
  return std::nullopt;
}

// An empty map means there are no attributes, while nullopt means they could not be read. Telling
// these apart relies on the errno that fetch leaves behind, so nothing that might change it may
// come between.
std::optional<std::map<std::string, std::string>> attributesOf(int fd) {
  std::optional<std::string> names =
      fetch([fd](char* buffer, std::size_t size) { return ::flistxattr(fd, buffer, size); });
  std::map<std::string, std::string> attributes;
  if (!names) {
    // A file system without extended attributes has none to lose.
    if (errno == ENOTSUP) return attributes;
    return std::nullopt;
  }
  for (std::size_t start = 0; start < names->size();) {
    // The list is a run of NUL-terminated names: "user.a" and "user.b" take 14 bytes, and start
    // goes 0, 7, 14.
    const std::string name = names->c_str() + start;
    start += name.size() + 1;
    std::optional<std::string> value = fetch([fd, &name](char* buffer, std::size_t size) {
      return ::fgetxattr(fd, name.c_str(), buffer, size);
    });
    if (!value) {
      // Gone since the list was read.
      if (errno == ENODATA) continue;
      return std::nullopt;
    }
    attributes.emplace(name, std::move(*value));
  }
  return attributes;
}

}  // namespace

bool onKernelFileSystem(const char* path) {
  struct statfs fs;
  if (::statfs(path, &fs) != 0) return false;
  // The type of f_type differs between architectures, so it is brought to the table's type before
  // comparing.
  const auto type = static_cast<unsigned long>(fs.f_type);
  for (unsigned long kernel : kKernelFileSystems) {
    if (type == kernel) return true;
  }
  return false;
}

bool sameExtendedAttributes(int oldFd, int newFd) {
  const auto before = attributesOf(oldFd);
  if (!before) return false;
  const auto after = attributesOf(newFd);
  // The maps are sorted by name, so the order in which each file system lists its attributes does
  // not matter. Two empty maps are equal.
  return after && *before == *after;
}

}  // namespace output::detail
