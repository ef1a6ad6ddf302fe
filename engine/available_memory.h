// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

// What the process may still take before a run, in bytes, to hold against the estimates in
// pi_engine.h; unset where nothing says or nothing limits it.
struct MemoryRoom {
  // Memory to fill: the least of what the kernel reckons can be had without swapping
  // (MemAvailable) and the room left under the limits of the process's memory cgroups.
  std::optional<std::uint64_t> memory;
  // Address space to map under RLIMIT_AS, beyond what the process maps already.
  std::optional<std::uint64_t> addressSpace;
};

// The room of this process now.
MemoryRoom memoryRoom();

namespace detail {

// The readers behind memoryRoom, on the files' texts or under a root folder, so that a test can
// give them a machine of its own.

// MemAvailable of /proc/meminfo, in bytes.
std::optional<std::uint64_t> memAvailableOf(std::string_view meminfo);

// The room under the memory cgroups the process belongs to, by /proc/self/cgroup and
// /proc/self/mountinfo under `root` ("" for the real ones), then the cgroup files under the mount
// points they name: for cgroup v2 memory.max less memory.current, for v1 memory.limit_in_bytes
// less memory.usage_in_bytes, each less the page cache that can be dropped at once (inactive_file
// of memory.stat). Every level from the process's own group up to the hierarchy's root limits it,
// so the least room among them counts; a level without a limit ("max", or v1's page-rounded
// 2^63) does not. Unset when no group has a limit or none can be read.
std::optional<std::uint64_t> cgroupRoomUnder(const std::string& root);

// RLIMIT_AS less the address space in use, the first field of /proc/self/statm in pages of
// `pageSize` bytes; 0 when the limit is reached already. Unset without a limit.
std::optional<std::uint64_t> addressSpaceRoom(std::optional<std::uint64_t> limit,
                                              std::string_view statm, std::uint64_t pageSize);

}  // namespace detail
}  // namespace engine
