// SPDX-License-Identifier: MIT
// The readers of the room a run may take: MemAvailable, the memory cgroups' limits up their tree
// (v2 and v1, each in a small machine of files under a folder of its own) and the address space
// under RLIMIT_AS. What the kernel writes there is copied from real machines; the v1 "no limit"
// is the page-rounded counter maximum a 4 KiB-page kernel shows.
#include "engine/available_memory.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "sanitizers.h"

namespace {

namespace fs = std::filesystem;
using engine::detail::addressSpaceRoom;
using engine::detail::cgroupRoomUnder;
using engine::detail::memAvailableOf;

// 64 bits wide, so that the products below are computed without overflow.
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

TEST(AvailableMemory, MemAvailableOfMeminfo) {
  // Other fields come first, so the reader has to search for its line, and "MemFree" shares the
  // start of the name.
  const std::string head = "MemTotal:       24576000 kB\nMemFree:        20000000 kB\n";
  struct Row {
    const char* name;
    std::string text;
    // Empty means that the text gives no usable figure, which differs from 0 bytes available.
    std::optional<std::uint64_t> bytes;
  };
  // The unit is part of the format: 7 kB is 7 * 1024 = 7168 bytes, and a number without "kB"
  // yields nothing. The name has to match up to its colon, or "MemAvailableSoon" would be taken
  // for the field.
  const Row rows[] = {
      {"in kB", head + "MemAvailable:   22505560 kB\nBuffers:  1 kB\n", 22505560ull * 1024},
      {"the last line, without its line end", head + "MemAvailable: 7 kB", 7 * 1024},
      {"missing (kernels before 3.14)", head + "Buffers:  1 kB\n", std::nullopt},
      {"not a number", head + "MemAvailable:   many kB\n", std::nullopt},
      {"no unit", head + "MemAvailable:   22505560\n", std::nullopt},
      {"a longer name is another field", head + "MemAvailableSoon: 1 kB\n", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(memAvailableOf(row.text), row.bytes);
  }
}

TEST(AvailableMemory, AddressSpaceLeftUnderTheLimit) {
  // 200 MiB is 51200 pages of 4096 bytes, the count used by the row that reaches the limit
  // exactly.
  const std::uint64_t limit = 200 * kMiB;
  struct Row {
    const char* name;
    std::optional<std::uint64_t> limit;
    std::string statm;
    std::optional<std::uint64_t> room;
  };
  // 1600 pages are 6.25 MiB, which leaves 193.75 MiB. 60000 pages are more than the limit, and the
  // result must be 0, since an unsigned difference would wrap to a huge room. An empty statm takes
  // nothing off, while a missing limit gives no figure at all.
  const Row rows[] = {
      {"no limit", std::nullopt, "1600 300 200 10 0 500 0\n", std::nullopt},
      {"the first field counts, in pages", limit, "1600 300 200 10 0 500 0\n", limit - 1600 * 4096},
      {"the limit reached", limit, "51200 300 200 10 0 500 0\n", 0},
      {"beyond it", limit, "60000 300 200 10 0 500 0\n", 0},
      {"unreadable: all of the limit", limit, "", limit},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The page size is passed in, so the expected values do not depend on the machine that runs
    // the test.
    EXPECT_EQ(addressSpaceRoom(row.limit, row.statm, 4096), row.room);
  }
}

// A machine of files under a folder of its own: /proc/self/cgroup, /proc/self/mountinfo and the
// cgroup files, by path.
class Machine {
 public:
  explicit Machine(const std::map<std::string, std::string>& files) {
    // A writable array, because mkdtemp replaces the X's in place with the name it chose.
    char pattern[] = "/tmp/pi-cgroups-XXXXXX";
    root_ = mkdtemp(pattern) != nullptr ? pattern : "";
    for (const auto& [path, text] : files) {
      // Joined as strings on purpose: the paths start with '/', and the / operator of
      // std::filesystem would drop the root in front of an absolute path.
      const fs::path file = root_ + path;
      fs::create_directories(file.parent_path());
      // The temporary stream closes at the end of the statement, so the text is on file before the
      // reader opens it.
      std::ofstream(file) << text;
    }
  }
  // The destructor deletes the folder, so a copy would remove it while the other object still uses
  // it.
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;
  ~Machine() {
    if (!root_.empty()) fs::remove_all(root_);
  }
  const std::string& root() const { return root_; }

 private:
  std::string root_;
};

// A Debian 12 machine with cgroup v2 only, and one with v1's memory controller beside an empty
// unified hierarchy.
const std::string kV2Mounts =
    "25 30 0:23 / /sys rw,nosuid,nodev,noexec,relatime shared:7 - sysfs sysfs rw\n"
    "29 25 0:26 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:9 - cgroup2 cgroup2 "
    "rw,nsdelegate,memory_recursiveprot\n";
// Two of these lines are there to be passed over: the tmpfs mount and the cpu controller's. The
// memory controller's line is the one with "memory" in its last field, and the v2 hierarchy sits
// under "unified".
const std::string kV1Mounts =
    "36 27 0:32 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "37 36 0:33 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
    "40 36 0:36 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
    "46 36 0:42 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
// The memory line leads to /jobs/run under the v1 memory mount, the "0::" line to the root of the
// v2 mount.
const std::string kV1Groups = "9:name=systemd:/\n4:memory:/jobs/run\n1:cpu:/\n0::/\n";
// 2^63 - 4096. Unlike the word "max" in v2 this is an ordinary number, so it has to be recognised
// as no limit.
const std::string kV1None = "9223372036854771712\n";
const std::string kV2Group = "0::/user.slice/user-1000.slice/session-2.scope\n";
// The mount point followed by the group's path, because the v2 mount above shows the tree from its
// root "/".
const std::string kV2Dir = "/sys/fs/cgroup/user.slice/user-1000.slice/session-2.scope";
const std::string kV2Parent = "/sys/fs/cgroup/user.slice/user-1000.slice";

// A byte count with a line end, the form of the kernel's own files.
std::string mib(std::uint64_t n) { return std::to_string(n * kMiB) + "\n"; }

// At a level that has both a limit and a use, the room is the limit less the use, with inactive
// file cache added back. The least room from the process's group up to the mount point is the
// result: with 500 - 100 = 400 MiB of its own and 1024 - 1000 = 24 MiB at the parent, 24 MiB are
// left.
TEST(AvailableMemory, TheLeastRoomUpTheCgroupTree) {
  struct Row {
    const char* name;
    // Absolute paths as the real machine has them, mapped to file contents. A file left out
    // belongs to the case, as in the row where a level lacks its use.
    std::map<std::string, std::string> files;
    // Empty when no limit was found, 0 when a limit is used up or passed.
    std::optional<std::uint64_t> room;
  };
  // With cache, v2 gives 500 - 450 + 300 = 350 MiB; counting the active 50 MiB too would give 400.
  // v1 gives 400 - 300 + 100 = 200 MiB from total_inactive_file, where the plain inactive_file of
  // 1 MiB would give 101. In the container row the mount's root /docker/4f1e is cut from the
  // group's path, which leaves /job below the mount point; there 200 MiB are free, but 100 at the
  // mount itself. "\040" is mountinfo's octal form of a space.
  const Row rows[] = {
      {"v2: no limit anywhere",
       {{"/proc/self/cgroup", kV2Group},
        {"/proc/self/mountinfo", kV2Mounts},
        {kV2Dir + "/memory.max", "max\n"},
        {kV2Dir + "/memory.current", mib(40)},
        {kV2Parent + "/memory.max", "max\n"},
        {kV2Parent + "/memory.current", mib(900)}},
       std::nullopt},
      {"v2: its own limit, less what it holds",
       {{"/proc/self/cgroup", kV2Group},
        {"/proc/self/mountinfo", kV2Mounts},
        {kV2Dir + "/memory.max", mib(500)},
        {kV2Dir + "/memory.current", mib(200)},
        {kV2Parent + "/memory.max", "max\n"}},
       300 * kMiB},
      {"v2: the nearest limit is a parent's, which its other children fill too",
       {{"/proc/self/cgroup", kV2Group},
        {"/proc/self/mountinfo", kV2Mounts},
        {kV2Dir + "/memory.max", "max\n"},
        {kV2Dir + "/memory.current", mib(40)},
        {kV2Parent + "/memory.max", mib(1024)},
        {kV2Parent + "/memory.current", mib(900)}},
       124 * kMiB},
      {"v2: a parent's limit below its own room",
       {{"/proc/self/cgroup", kV2Group},
        {"/proc/self/mountinfo", kV2Mounts},
        {kV2Dir + "/memory.max", mib(500)},
        {kV2Dir + "/memory.current", mib(100)},
        {kV2Parent + "/memory.max", mib(1024)},
        {kV2Parent + "/memory.current", mib(1000)}},
       24 * kMiB},
      {"v2: page cache that can be dropped at once is room",
       {{"/proc/self/cgroup", kV2Group},
        {"/proc/self/mountinfo", kV2Mounts},
        {kV2Dir + "/memory.max", mib(500)},
        {kV2Dir + "/memory.current", mib(450)},
        {kV2Dir + "/memory.stat",
         "anon 104857600\nfile 367001600\nactive_file 52428800\ninactive_file " +
             std::to_string(314572800) + "\n"}},
       350 * kMiB},
      {"v2: over its limit already",
       {{"/proc/self/cgroup", kV2Group},
        {"/proc/self/mountinfo", kV2Mounts},
        {kV2Dir + "/memory.max", mib(100)},
        {kV2Dir + "/memory.current", mib(101)}},
       0},
      {"v2: a container's own part of the tree, mounted from its group",
       {{"/proc/self/cgroup", "0::/docker/4f1e/job\n"},
        {"/proc/self/mountinfo",
         "612 600 0:26 /docker/4f1e /sys/fs/cgroup ro,nosuid - cgroup2 cgroup2 rw\n"},
        {"/sys/fs/cgroup/job/memory.max", mib(300)},
        {"/sys/fs/cgroup/job/memory.current", mib(100)},
        {"/sys/fs/cgroup/memory.max", mib(250)},
        {"/sys/fs/cgroup/memory.current", mib(150)}},
       100 * kMiB},
      {"v2: a mount point with a space, as mountinfo writes it",
       {{"/proc/self/cgroup", "0::/a\n"},
        {"/proc/self/mountinfo", "29 25 0:26 / /cg\\040roups rw - cgroup2 cgroup2 rw\n"},
        {"/cg roups/a/memory.max", mib(64)},
        {"/cg roups/a/memory.current", mib(4)}},
       60 * kMiB},
      {"v1: unlimited",
       {{"/proc/self/cgroup", kV1Groups},
        {"/proc/self/mountinfo", kV1Mounts},
        {"/sys/fs/cgroup/memory/jobs/run/memory.limit_in_bytes", kV1None},
        {"/sys/fs/cgroup/memory/jobs/run/memory.usage_in_bytes", mib(50)},
        {"/sys/fs/cgroup/memory/jobs/memory.limit_in_bytes", kV1None},
        {"/sys/fs/cgroup/memory/memory.limit_in_bytes", kV1None}},
       std::nullopt},
      {"v1: a parent's limit, its hierarchical page cache dropped",
       {{"/proc/self/cgroup", kV1Groups},
        {"/proc/self/mountinfo", kV1Mounts},
        {"/sys/fs/cgroup/memory/jobs/run/memory.limit_in_bytes", kV1None},
        {"/sys/fs/cgroup/memory/jobs/run/memory.usage_in_bytes", mib(50)},
        {"/sys/fs/cgroup/memory/jobs/memory.limit_in_bytes", mib(400)},
        {"/sys/fs/cgroup/memory/jobs/memory.usage_in_bytes", mib(300)},
        {"/sys/fs/cgroup/memory/jobs/memory.stat",
         "cache 1\ninactive_file 1048576\ntotal_inactive_file 104857600\n"},
        {"/sys/fs/cgroup/memory/memory.limit_in_bytes", kV1None}},
       200 * kMiB},
      {"v1 and v2 both limit: the lesser room",
       {{"/proc/self/cgroup", kV1Groups},
        {"/proc/self/mountinfo", kV1Mounts},
        {"/sys/fs/cgroup/memory/jobs/run/memory.limit_in_bytes", mib(400)},
        {"/sys/fs/cgroup/memory/jobs/run/memory.usage_in_bytes", mib(100)},
        {"/sys/fs/cgroup/unified/memory.max", mib(200)},
        {"/sys/fs/cgroup/unified/memory.current", mib(100)}},
       100 * kMiB},
      {"no cgroup file of the process", {{"/proc/self/mountinfo", kV2Mounts}}, std::nullopt},
      {"no mount of its hierarchy",
       {{"/proc/self/cgroup", kV2Group},
        {"/proc/self/mountinfo", kV1Mounts.substr(0, kV1Mounts.find("40 36"))},
        {kV2Dir + "/memory.max", mib(500)},
        {kV2Dir + "/memory.current", mib(200)}},
       std::nullopt},
      {"a level without its use says nothing",
       {{"/proc/self/cgroup", kV2Group},
        {"/proc/self/mountinfo", kV2Mounts},
        {kV2Dir + "/memory.max", mib(500)},
        {kV2Parent + "/memory.max", mib(800)},
        {kV2Parent + "/memory.current", mib(100)}},
       700 * kMiB},
      {"a group outside what the mount shows",
       {{"/proc/self/cgroup", "0::/other\n"},
        {"/proc/self/mountinfo",
         "612 600 0:26 /docker/4f1e /sys/fs/cgroup ro,nosuid - cgroup2 cgroup2 rw\n"},
        {"/sys/fs/cgroup/memory.max", mib(250)},
        {"/sys/fs/cgroup/memory.current", mib(150)}},
       std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Built anew inside the loop and deleted at the end of the pass, so no file of one row can
    // reach the next.
    const Machine machine(row.files);
    ASSERT_FALSE(machine.root().empty());
    EXPECT_EQ(cgroupRoomUnder(machine.root()), row.room);
  }
}

// This process's own room, under a limit on its address space set in a child (so that the test
// program keeps its own): what it maps is taken off.
TEST(AvailableMemory, TheProcessRoomUnderAnAddressSpaceLimit) {
#if defined(PI_UNDER_ASAN) || defined(PI_UNDER_TSAN)
  // With terabytes mapped already, a limit of 1 TiB would leave no room, and the child's check for
  // at least half of it could not hold.
  GTEST_SKIP() << "the sanitizers map terabytes of shadow";
#endif
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child reports through its exit code, since a failed assertion in it would not reach the
  // parent. _exit ends it at once, without flushing stream buffers copied from the parent or
  // running the remaining tests a second time.
  if (child == 0) {
    // 1 TiB, far more than the program maps, so allocations in the child still succeed under the
    // limit.
    const rlim_t limit = rlim_t{1} << 40;
    // Soft and hard limit alike. An unprivileged process cannot raise its hard limit again, one
    // more reason to set it in the child.
    const rlimit as{limit, limit};
    if (setrlimit(RLIMIT_AS, &as) != 0) _exit(3);
    const engine::MemoryRoom room = engine::memoryRoom();
    // A limit has just been set, so an empty value means it was not noticed.
    if (!room.addressSpace) _exit(4);
    // What it maps: the program, its libraries and its heap, some megabytes at least.
    if (*room.addressSpace >= limit - kMiB || *room.addressSpace < limit / 2) _exit(5);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The exit code has a meaning only if the child ended by itself and not by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  // A failure prints the code and so names the step: 3 for setting the limit, 4 for no room
  // reported, 5 for a room out of bounds.
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
