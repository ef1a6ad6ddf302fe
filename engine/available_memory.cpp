// SPDX-License-Identifier: MIT
#include "engine/available_memory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <vector>

namespace engine {
namespace detail {
namespace {

// The whole of a file; the kernel's own files say they are empty, so it is read to its end.
std::optional<std::string> readText(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "re");
  if (file == nullptr) return std::nullopt;
  std::string text;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return std::nullopt;
  return text;
}

std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<std::uint64_t> numberOf(std::string_view text) {
  text = trimmed(text);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
    return std::nullopt;
  }
  return value;
}

std::vector<std::string_view> split(std::string_view text, char divider) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = text.find(divider);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

bool listHas(std::string_view list, std::string_view item) {
  const std::vector<std::string_view> items = split(list, ',');
  return std::find(items.begin(), items.end(), item) != items.end();
}

// The value after "key " on a line of its own, as memory.stat and meminfo write them.
std::optional<std::string_view> valueOf(std::string_view text, std::string_view key) {
  for (std::string_view line : split(text, '\n')) {
    if (line.size() > key.size() && line.substr(0, key.size()) == key &&
        (line[key.size()] == ' ' || line[key.size()] == '\t')) {
      return line.substr(key.size() + 1);
    }
  }
  return std::nullopt;
}

// mountinfo writes a space in a path as \040, and so on for tab, newline and the backslash.
std::string unescaped(std::string_view field) {
  std::string path;
  for (std::size_t i = 0; i < field.size(); ++i) {
    const auto octal = [&](std::size_t at) { return field[at] >= '0' && field[at] <= '7'; };
    if (field[i] == '\\' && i + 3 < field.size() && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
      path += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                (field[i + 3] - '0'));
      i += 3;
    } else {
      path += field[i];
    }
  }
  return path;
}

// One memory hierarchy: where it is mounted, the folder of the hierarchy mounted there, and the
// group of the process in it.
struct Hierarchy {
  std::string mountPoint;
  std::string mountRoot;
  std::string group;
};

enum class Version { V1, V2 };

// The mount of the hierarchy that holds `group`, by its file system type and, for v1, the
// controller among its options.
std::optional<Hierarchy> mountOf(std::string_view mountinfo, Version version,
                                 std::string_view group) {
  for (std::string_view line : split(mountinfo, '\n')) {
    const std::vector<std::string_view> fields = split(line, ' ');
    const auto dash = std::find(fields.begin(), fields.end(), std::string_view("-"));
    if (fields.size() < 5 || dash == fields.end() || fields.end() - dash < 4) continue;
    const std::string_view type = dash[1];
    const std::string_view options = dash[3];
    const bool matches = version == Version::V2
                             ? type == "cgroup2"
                             : type == "cgroup" && listHas(trimmed(options), "memory");
    if (matches) return Hierarchy{unescaped(fields[4]), unescaped(fields[3]), std::string(group)};
  }
  return std::nullopt;
}

// The folder of the process's group under the mount point, when the mount shows it (a
// container's mount may show only its own part of the hierarchy).
std::optional<std::string> groupFolder(const Hierarchy& h) {
  std::string_view group = h.group;
  if (h.mountRoot != "/") {
    const std::string_view root = h.mountRoot;
    if (group.substr(0, root.size()) != root) return std::nullopt;
    group.remove_prefix(root.size());
    if (!group.empty() && group.front() != '/') return std::nullopt;
  }
  std::string folder = h.mountPoint;
  while (!group.empty() && group.back() == '/') group.remove_suffix(1);
  folder += group;
  return folder;
}

// The room at one level: its limit less what it holds that cannot be dropped at once.
struct Files {
  const char* limit;
  const char* usage;
  const char* dropped;  // the key in memory.stat
};

std::optional<std::uint64_t> roomAt(const std::string& folder, const Files& files) {
  const std::optional<std::string> limitText = readText(folder + "/" + files.limit);
  if (!limitText) return std::nullopt;
  const std::optional<std::uint64_t> limit = numberOf(*limitText);
  // "max" in v2; v1 writes no limit as the largest page-rounded counter, about 2^63.
  if (!limit || *limit >= (std::uint64_t{1} << 62)) return std::nullopt;
  const std::optional<std::string> usageText = readText(folder + "/" + files.usage);
  const std::optional<std::uint64_t> usage = usageText ? numberOf(*usageText) : std::nullopt;
  if (!usage) return std::nullopt;
  std::uint64_t used = *usage;
  if (const std::optional<std::string> stat = readText(folder + "/memory.stat")) {
    if (const auto dropped = valueOf(*stat, files.dropped)) {
      used -= std::min(used, numberOf(*dropped).value_or(0));
    }
  }
  return *limit - std::min(*limit, used);
}

std::optional<std::uint64_t> least(std::optional<std::uint64_t> a, std::optional<std::uint64_t> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

std::optional<std::uint64_t> roomIn(const Hierarchy& h, const std::string& root,
                                    const Files& files) {
  const std::optional<std::string> own = groupFolder(h);
  if (!own) return std::nullopt;
  const std::string top = root + h.mountPoint;
  std::string folder = root + *own;
  std::optional<std::uint64_t> room;
  for (;;) {
    room = least(room, roomAt(folder, files));
    if (folder.size() <= top.size()) return room;
    folder.erase(folder.rfind('/'));
  }
}

}  // namespace

std::optional<std::uint64_t> memAvailableOf(std::string_view meminfo) {
  const std::optional<std::string_view> value = valueOf(meminfo, "MemAvailable:");
  if (!value) return std::nullopt;
  std::string_view kib = trimmed(*value);
  if (kib.size() < 3 || kib.substr(kib.size() - 3) != " kB") return std::nullopt;
  kib.remove_suffix(3);
  const std::optional<std::uint64_t> n = numberOf(kib);
  if (!n) return std::nullopt;
  return *n * 1024;
}

std::optional<std::uint64_t> cgroupRoomUnder(const std::string& root) {
  const std::optional<std::string> groups = readText(root + "/proc/self/cgroup");
  const std::optional<std::string> mountinfo = readText(root + "/proc/self/mountinfo");
  if (!groups || !mountinfo) return std::nullopt;
  static constexpr Files kV2{"memory.max", "memory.current", "inactive_file"};
  static constexpr Files kV1{"memory.limit_in_bytes", "memory.usage_in_bytes",
                             "total_inactive_file"};
  std::optional<std::uint64_t> room;
  for (std::string_view line : split(*groups, '\n')) {
    // "id:controllers:path", the path itself free to hold colons.
    const std::size_t first = line.find(':');
    const std::size_t second = line.find(':', first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos) continue;
    const std::string_view id = line.substr(0, first);
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    const std::string_view group = line.substr(second + 1);
    std::optional<Hierarchy> h;
    const Files* files = nullptr;
    if (id == "0" && controllers.empty()) {
      h = mountOf(*mountinfo, Version::V2, group);
      files = &kV2;
    } else if (listHas(controllers, "memory")) {
      h = mountOf(*mountinfo, Version::V1, group);
      files = &kV1;
    }
    if (h) room = least(room, roomIn(*h, root, *files));
  }
  return room;
}

std::optional<std::uint64_t> addressSpaceRoom(std::optional<std::uint64_t> limit,
                                              std::string_view statm, std::uint64_t pageSize) {
  if (!limit) return std::nullopt;
  const std::optional<std::uint64_t> pages = numberOf(split(trimmed(statm), ' ').front());
  const std::uint64_t used = pages ? *pages * pageSize : 0;
  return *limit - std::min(*limit, used);
}

}  // namespace detail

MemoryRoom memoryRoom() {
  MemoryRoom room;
  if (const std::optional<std::string> meminfo = detail::readText("/proc/meminfo")) {
    room.memory = detail::memAvailableOf(*meminfo);
  }
  room.memory = detail::least(room.memory, detail::cgroupRoomUnder(""));
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    const std::optional<std::string> statm = detail::readText("/proc/self/statm");
    room.addressSpace = detail::addressSpaceRoom(
        limit.rlim_cur, statm.value_or(""), static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)));
  }
  return room;
}

}  // namespace engine
