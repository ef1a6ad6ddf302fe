// SPDX-License-Identifier: MIT
#include "output/file_output.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <locale.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "output/io_error.h"
#include "private_tmpfs.h"
#include "sixty_places.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

const std::string kPi60 = sixty_places::kDigits;
const std::string kWithBreaks = sixty_places::kFileWithBreaks;
const std::string kWithoutBreaks = sixty_places::kFileWithoutBreaks;

const output::Layout& pi60() {
  static const output::Layout layout(kPi60, 50, 5);
  return layout;
}

// Far more than the small file systems below can hold.
const output::Layout& large() {
  static const output::Layout layout = [] {
    std::string digits = "3";
    for (int i = 0; i < 400000; ++i) digits += static_cast<char>('0' + i % 10);
    return output::Layout(digits, 50, 5);
  }();
  return layout;
}

using support::readAll;

void writeText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

using support::entries;

// 0 when the write succeeds, else the error code.
int attempt(const std::string& name, const output::Layout& layout = pi60(), bool breaks = true) {
  try {
    output::writeFile(name, layout, breaks);
    return 0;
  } catch (const output::IoError& e) {
    return e.code();
  }
}

// Results a child reports besides an error code.
constexpr int kCannotProvoke = 250;
constexpr int kOldFileChanged = 251;
constexpr int kLeftovers = 252;
constexpr int kUnexpected = 253;

// Runs fn in a child process, which may drop privileges, lower limits or mount file systems
// without changing this process. Returns fn's result.
int inChild(const std::function<int()>& fn) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    int result = kUnexpected;
    try {
      result = fn();
    } catch (...) {
    }
    _exit(result);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : kUnexpected;
}

bool dropToNobody() {
  return setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0;
}

// After a failed write over old: the old contents and no other file in its folder.
int checkedFailure(const fs::path& old, const std::string& oldText, int code) {
  if (readAll(old) != oldText) return kOldFileChanged;
  if (entries(old.parent_path()) != std::set<std::string>{old.filename().string()}) {
    return kLeftovers;
  }
  return code;
}

// A reader still waiting in open() when the write failed early would keep the test from ending.
void releaseReader(const fs::path& fifo) {
  const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  if (fd >= 0) close(fd);
}

class FileOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pi-file-output-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // Others must reach into it for the tests that drop privileges.
    fs::permissions(dir_, fs::perms::all & ~fs::perms::others_write & ~fs::perms::group_write);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
};

// What needs root to mount a file system or to give up root; CTest labels the suite `root`.
class FileOutputAsRoot : public FileOutput {};

TEST_F(FileOutput, WritesCrLfLinesOrOneLine) {
  const fs::path file = dir_ / "pi.txt";
  output::writeFile(file, pi60(), true);
  EXPECT_EQ(readAll(file), kWithBreaks);
  output::writeFile(file, pi60(), false);
  EXPECT_EQ(readAll(file), kWithoutBreaks);
  EXPECT_EQ(entries(dir_), std::set<std::string>{"pi.txt"});
}

TEST_F(FileOutput, ZeroPlacesIsOneLineEitherWay) {
  const output::Layout zero("3", 50, 5);
  output::writeFile(dir_ / "a", zero, true);
  output::writeFile(dir_ / "b", zero, false);
  EXPECT_EQ(readAll(dir_ / "a"), "3.\r\n");
  EXPECT_EQ(readAll(dir_ / "b"), "3.\r\n");
}

TEST_F(FileOutput, ALargeOutputSpansManyBuffers) {
  const fs::path file = dir_ / "large.txt";
  output::writeFile(file, large(), false);
  std::string expected;
  for (std::int64_t i = 0; i < large().lineCount(); ++i) {
    expected += large().line(i);
    expected += i + 1 < large().lineCount() ? " " : "\r\n";
  }
  EXPECT_EQ(readAll(file), expected);
}

TEST_F(FileOutput, ReplacesAnExistingFileKeepingItsPermissions) {
  const fs::path file = dir_ / "pi.txt";
  writeText(file, std::string(10000, 'x'));
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  output::writeFile(file, pi60(), true);
  EXPECT_EQ(readAll(file), kWithBreaks);
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(FileOutput, ANewFileFollowsTheUmask) {
  const mode_t old = umask(027);
  output::writeFile(dir_ / "pi.txt", pi60(), true);
  umask(old);
  EXPECT_EQ(fs::status(dir_ / "pi.txt").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(FileOutput, ARelativeNameIsTakenFromTheCurrentFolder) {
  const fs::path before = fs::current_path();
  fs::current_path(dir_);
  const int code = attempt("relative.txt");
  fs::current_path(before);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(readAll(dir_ / "relative.txt"), kWithBreaks);
}

TEST_F(FileOutput, ALinkKeepsBeingALinkAndItsTargetIsWritten) {
  fs::create_directory(dir_ / "real");
  writeText(dir_ / "real" / "pi.txt", "old");
  fs::create_symlink("real/pi.txt", dir_ / "link.txt");
  fs::create_symlink(dir_ / "real" / "new.txt", dir_ / "dangling.txt");

  output::writeFile(dir_ / "link.txt", pi60(), true);
  output::writeFile(dir_ / "dangling.txt", pi60(), false);

  EXPECT_TRUE(fs::is_symlink(dir_ / "link.txt"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "dangling.txt"));
  EXPECT_EQ(readAll(dir_ / "real" / "pi.txt"), kWithBreaks);
  EXPECT_EQ(readAll(dir_ / "real" / "new.txt"), kWithoutBreaks);
  EXPECT_EQ(entries(dir_ / "real"), (std::set<std::string>{"pi.txt", "new.txt"}));
}

TEST_F(FileOutput, ALongNameIsUsedWhole) {
  // A path of 300 characters through nested folders; a cut at 259 would land in the last folder
  // under a shorter name.
  fs::path folder = dir_;
  while (folder.string().size() < 240) folder /= std::string(40, 'd');
  fs::create_directories(folder);
  const std::string name =
      folder.string() + "/" + std::string(300 - folder.string().size() - 1, 'n');
  ASSERT_EQ(name.size(), 300u);
  EXPECT_EQ(attempt(name), 0);
  EXPECT_EQ(readAll(name), kWithBreaks);
  EXPECT_EQ(entries(folder).size(), 1u);
}

TEST_F(FileOutput, AFifoIsWrittenIntoAndNotReplaced) {
  const fs::path fifo = dir_ / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] { received = readAll(fifo); });
  const int code = attempt(fifo, large(), true);
  if (code != 0) releaseReader(fifo);
  reader.join();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(received.size(), static_cast<std::size_t>(400000 + 400000 / 5 - 8000 + 8001 * 2 + 2));
  EXPECT_EQ(received.substr(0, 12), "3.\r\n01234 56");
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(entries(dir_), std::set<std::string>{"pipe"});
}

TEST_F(FileOutput, AFifoWhoseReaderLeavesIsAnErrorNotADeadProgram) {
  const fs::path fifo = dir_ / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::thread reader([&] {
    const int fd = open(fifo.c_str(), O_RDONLY);
    char first[16];
    [[maybe_unused]] const ssize_t n = read(fd, first, sizeof first);
    close(fd);
  });
  const int code = attempt(fifo, large(), true);
  if (code != 0) releaseReader(fifo);
  reader.join();
  EXPECT_EQ(code, 232);
  EXPECT_STREQ(output::IoError(code).what(), "E/A-Fehler 232");
}

struct Fault {
  const char* name;
  std::function<std::string(const fs::path& dir)> prepare;  // returns the name to write to
  int code;
  const char* text;
};

const Fault kFaults[] = {
    {"a folder that does not exist",
     [](const fs::path& d) { return (d / "nope" / "pi.txt").string(); }, 3, "Ungültiger Dateiname"},
    {"a path through a file",
     [](const fs::path& d) {
       writeText(d / "file", "x");
       return (d / "file" / "pi.txt").string();
     },
     3, "Ungültiger Dateiname"},
    {"a name part longer than the system allows",
     [](const fs::path& d) { return (d / std::string(300, 'n')).string(); }, 3,
     "Ungültiger Dateiname"},
    {"a NUL inside the name", [](const fs::path& d) { return (d / "pi").string() + '\0' + ".txt"; },
     3, "Ungültiger Dateiname"},
    {"links that lead round in a circle",
     [](const fs::path& d) {
       fs::create_symlink("b", d / "a");
       fs::create_symlink("a", d / "b");
       return (d / "a").string();
     },
     3, "Ungültiger Dateiname"},
    {"a folder given as the name", [](const fs::path& d) { return d.string(); }, 5,
     "Dateizugriff verweigert"},
    {"a folder given as the name with a slash", [](const fs::path& d) { return d.string() + "/"; },
     5, "Dateizugriff verweigert"},
    {"the empty name", [](const fs::path&) { return std::string(); }, 105, "E/A-Fehler 105"},
    {"a device with no room", [](const fs::path&) { return std::string("/dev/full"); }, 101,
     "Zu wenig Speicherplatz"},
};

TEST_F(FileOutput, FaultsGiveTheirCodeAndText) {
  for (const Fault& fault : kFaults) {
    SCOPED_TRACE(fault.name);
    const std::string name = fault.prepare(dir_);
    const std::set<std::string> before = entries(dir_);
    EXPECT_EQ(attempt(name), fault.code);
    EXPECT_STREQ(output::IoError(fault.code).what(), fault.text);
    EXPECT_EQ(entries(dir_), before);
  }
}

TEST_F(FileOutputAsRoot, NoRoomLeavesTheOldFileAndNoTemporaryFile) {
  const fs::path old = dir_ / "pi.txt";
  const int result = inChild([&] {
    if (!support::mountPrivateTmpfs(dir_, "size=64k")) return kCannotProvoke;
    writeText(old, "the old digits");
    return checkedFailure(old, "the old digits", attempt(old, large()));
  });
  if (result == kCannotProvoke)
    GTEST_SKIP() << "cannot mount a small tmpfs here: " << support::whyNoPrivateMounts();
  EXPECT_EQ(result, 101);
}

TEST_F(FileOutput, AFileSizeLimitLeavesTheOldFileAndNoTemporaryFile) {
  const fs::path old = dir_ / "pi.txt";
  writeText(old, "the old digits");
  const int result = inChild([&] {
    signal(SIGXFSZ, SIG_DFL);  // the writer holds it back itself, or dies mid-write
    const rlimit limit{10000, 10000};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return kCannotProvoke;
    return checkedFailure(old, "the old digits", attempt(old, large()));
  });
  EXPECT_EQ(result, 101);
}

TEST_F(FileOutputAsRoot, AReadOnlyFileSystemRefusesAccess) {
  const fs::path old = dir_ / "pi.txt";
  const int result = inChild([&] {
    if (!support::mountPrivateTmpfs(dir_, "size=1m")) return kCannotProvoke;
    writeText(old, "the old digits");
    if (mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
      return kCannotProvoke;
    }
    const int newFile = attempt(dir_ / "new.txt");
    if (newFile != 5) return newFile == 0 ? kUnexpected : newFile;
    return checkedFailure(old, "the old digits", attempt(old));
  });
  if (result == kCannotProvoke)
    GTEST_SKIP() << "cannot mount a read-only tmpfs here: " << support::whyNoPrivateMounts();
  EXPECT_EQ(result, 5);
}

// Root passes every permission check, so the child gives up root first.
int asUnprivileged(const std::function<int()>& fn) {
  return inChild([&] {
    if (geteuid() == 0 && !dropToNobody()) return kCannotProvoke;
    return fn();
  });
}

TEST_F(FileOutputAsRoot, AFolderWithoutWritePermissionRefusesAccess) {
  const fs::path locked = dir_ / "locked";
  fs::create_directory(locked);
  fs::permissions(locked, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  if (geteuid() != 0) fs::permissions(locked, fs::perms::owner_write, fs::perm_options::remove);
  const int result = asUnprivileged([&] { return attempt(locked / "pi.txt"); });
  ASSERT_NE(result, kCannotProvoke) << "cannot give up root";
  EXPECT_EQ(result, 5);
  EXPECT_TRUE(fs::is_empty(locked));
}

TEST_F(FileOutputAsRoot, AReadOnlyFileInAWritableFolderIsNotReplaced) {
  const fs::path open = dir_ / "open";
  fs::create_directory(open);
  fs::permissions(open, fs::perms::all);
  const fs::path old = open / "pi.txt";
  writeText(old, "the old digits");
  fs::permissions(old, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const int result =
      asUnprivileged([&] { return checkedFailure(old, "the old digits", attempt(old)); });
  ASSERT_NE(result, kCannotProvoke) << "cannot give up root";
  EXPECT_EQ(result, 5);
}

// The contents writeFile gives a layout, built here from the lines themselves.
std::string bytesOf(const output::Layout& layout, bool breaks = true) {
  std::string bytes;
  for (std::int64_t i = 0; i < layout.lineCount(); ++i) {
    bytes += layout.line(i);
    bytes += (breaks || i + 1 == layout.lineCount()) ? "\r\n" : " ";
  }
  return bytes;
}

// What a file is besides its bytes.
struct Identity {
  ino_t inode = 0;
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
  nlink_t links = 0;
  std::map<std::string, std::string> attributes;  // extended attributes, ACLs among them
};

Identity identityOf(const fs::path& file) {
  Identity id;
  struct stat st;
  if (stat(file.c_str(), &st) != 0) return id;
  id.inode = st.st_ino;
  id.owner = st.st_uid;
  id.group = st.st_gid;
  id.mode = st.st_mode;
  id.links = st.st_nlink;
  std::string names(65536, '\0');
  const ssize_t length = listxattr(file.c_str(), names.data(), names.size());
  for (ssize_t at = 0; at < length;) {
    const std::string name = names.c_str() + at;
    at += static_cast<ssize_t>(name.size()) + 1;
    std::string value(65536, '\0');
    const ssize_t size = getxattr(file.c_str(), name.c_str(), value.data(), value.size());
    value.resize(static_cast<std::size_t>(std::max<ssize_t>(size, 0)));
    id.attributes[name] = value;
  }
  return id;
}

// An ACL as the kernel stores it: a version word, then (tag, permissions, id) entries sorted by
// tag. This one is "u::rw, u:nobody:rw, g::r, m::rw, o::r".
std::string aclGivingNobodyWrite() {
  struct Entry {
    std::uint16_t tag;
    std::uint16_t permissions;
    std::uint32_t id;
  };
  constexpr std::uint32_t kNone = 0xFFFFFFFF;
  const Entry entries[] = {
      {0x01, 6, kNone}, {0x02, 6, 65534}, {0x04, 4, kNone}, {0x10, 6, kNone}, {0x20, 4, kNone}};
  std::string blob;
  const auto put = [&blob](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) blob += static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  put(2, 4);
  for (const Entry& e : entries) {
    put(e.tag, 2);
    put(e.permissions, 2);
    put(e.id, 4);
  }
  return blob;
}

void setAttribute(const fs::path& path, const char* name, const std::string& value) {
  EXPECT_EQ(setxattr(path.c_str(), name, value.data(), value.size(), 0), 0)
      << name << " on " << path << ": " << std::strerror(errno);
}

const std::string kOldBytes(10000, 'x');

// A file before the write, made in a folder of its own (`dir`, 0755) and named pi.txt.
struct Before {
  const char* name;
  bool asNobody;  // written by the user nobody; else by the test's own user
  std::function<fs::path(const fs::path& dir)> prepare;
  bool inPlace;  // keeps its inode; otherwise it is replaced by a new file
};

// Both writes must give the new bytes and keep everything else of the file: the first shrinks it
// from the old contents, the second makes it grow.
void checkWrites(const fs::path& dir, const Before& before) {
  SCOPED_TRACE(before.name);
  fs::create_directory(dir);
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  const fs::path file = before.prepare(dir);
  const std::set<std::string> names = entries(file.parent_path());
  const Identity was = identityOf(file);
  ino_t inode = was.inode;
  for (const output::Layout* layout : {&pi60(), &large()}) {
    const int code = inChild([&] {
      if (before.asNobody && !dropToNobody()) return kCannotProvoke;
      return attempt(file, *layout);
    });
    ASSERT_EQ(code, 0);
    const std::string written = readAll(file);
    EXPECT_TRUE(written == bytesOf(*layout))
        << written.size() << " bytes, starting \"" << written.substr(0, 16) << "\"";
    const Identity is = identityOf(file);
    // Against the inode just before, since a freed number may come back for a later file.
    EXPECT_EQ(is.inode == inode, before.inPlace);
    inode = is.inode;
    EXPECT_EQ(is.owner, was.owner);
    EXPECT_EQ(is.group, was.group);
    EXPECT_EQ(is.mode, was.mode);
    EXPECT_EQ(is.links, was.links);
    EXPECT_EQ(is.attributes, was.attributes);
    EXPECT_EQ(entries(file.parent_path()), names);
  }
}

const Before kAnyUser[] = {
    {"a plain file is replaced", false,
     [](const fs::path& d) {
       writeText(d / "pi.txt", kOldBytes);
       fs::permissions(d / "pi.txt", fs::perms::owner_read | fs::perms::owner_write);
       return d / "pi.txt";
     },
     false},
    {"a file with a second name is written in place", false,
     [](const fs::path& d) {
       writeText(d / "pi.txt", kOldBytes);
       fs::create_hard_link(d / "pi.txt", d / "second.txt");
       return d / "pi.txt";
     },
     true},
    {"a file with an ACL of its own is written in place", false,
     [](const fs::path& d) {
       writeText(d / "pi.txt", kOldBytes);
       setAttribute(d / "pi.txt", "system.posix_acl_access", aclGivingNobodyWrite());
       return d / "pi.txt";
     },
     true},
    {"a file with an extended attribute is written in place", false,
     [](const fs::path& d) {
       writeText(d / "pi.txt", kOldBytes);
       setAttribute(d / "pi.txt", "user.origin", "measured");
       return d / "pi.txt";
     },
     true},
    {"a file with the ACL its folder gives every new file is replaced", false,
     [](const fs::path& d) {
       setAttribute(d, "system.posix_acl_default", aclGivingNobodyWrite());
       writeText(d / "pi.txt", kOldBytes);
       EXPECT_GT(getxattr((d / "pi.txt").c_str(), "system.posix_acl_access", nullptr, 0), 0);
       return d / "pi.txt";
     },
     false},
};

TEST_F(FileOutput, WhatAReplacementWouldLoseIsWrittenInPlace) {
  int n = 0;
  for (const Before& before : kAnyUser) checkWrites(dir_ / std::to_string(n++), before);
}

// Files of another user, and files of one's own that a new file could not be made like.
const Before kOtherUsers[] = {
    {"root replaces another user's file and keeps its owner", false,
     [](const fs::path& d) {
       writeText(d / "pi.txt", kOldBytes);
       EXPECT_EQ(chown((d / "pi.txt").c_str(), 65534, 65534), 0);
       return d / "pi.txt";
     },
     false},
    {"a writable file in a folder the user cannot write", true,
     [](const fs::path& d) {
       writeText(d / "pi.txt", kOldBytes);
       fs::permissions(d / "pi.txt", fs::perms::all & ~fs::perms::owner_exec &
                                         ~fs::perms::group_exec & ~fs::perms::others_exec);
       return d / "pi.txt";
     },
     true},
    {"another user's world-writable file in a sticky folder", true,
     [](const fs::path& d) {
       fs::permissions(d, fs::perms::all | fs::perms::sticky_bit);
       writeText(d / "pi.txt", kOldBytes);
       fs::permissions(d / "pi.txt", fs::perms::all & ~fs::perms::owner_exec &
                                         ~fs::perms::group_exec & ~fs::perms::others_exec);
       return d / "pi.txt";
     },
     true},
    {"another user's writable file in a folder everyone may write", true,
     [](const fs::path& d) {
       fs::permissions(d, fs::perms::all);
       writeText(d / "pi.txt", kOldBytes);
       fs::permissions(d / "pi.txt", fs::perms::owner_read | fs::perms::owner_write |
                                         fs::perms::others_read | fs::perms::others_write);
       return d / "pi.txt";
     },
     true},
    {"the user's own file of a group the user is not in", true,
     [](const fs::path& d) {
       fs::permissions(d, fs::perms::all);
       writeText(d / "pi.txt", kOldBytes);
       EXPECT_EQ(chown((d / "pi.txt").c_str(), 65534, 0), 0);
       return d / "pi.txt";
     },
     true},
    {"a file the user may write but not read", true,
     [](const fs::path& d) {
       writeText(d / "pi.txt", kOldBytes);
       fs::permissions(d / "pi.txt",
                       fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write);
       return d / "pi.txt";
     },
     true},
};

TEST_F(FileOutputAsRoot, WhatAnotherUserCannotReplaceIsWrittenInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to be another user";
  int n = 0;
  for (const Before& before : kOtherUsers) checkWrites(dir_ / std::to_string(n++), before);
}

// rename() cannot replace a mount point, a file bound over another: the file seen under the name
// is written in place, through the mount.
TEST_F(FileOutputAsRoot, AFileMountedOverIsWrittenThroughTheMount) {
  const fs::path file = dir_ / "pi.txt";
  const fs::path bound = dir_ / "bound.txt";
  writeText(file, "under the mount");
  writeText(bound, kOldBytes);
  const int result = inChild([&] {
    if (!support::enterPrivateMountNamespace() ||
        mount(bound.c_str(), file.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      return kCannotProvoke;
    }
    return attempt(file);
  });
  if (result == kCannotProvoke)
    GTEST_SKIP() << "cannot bind-mount here: " << support::whyNoPrivateMounts();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(readAll(bound), kWithBreaks);
  EXPECT_EQ(readAll(file), "under the mount");
  EXPECT_EQ(entries(dir_), (std::set<std::string>{"bound.txt", "pi.txt"}));
}

// A failure while writing in place puts the old bytes back, also those beyond the new contents'
// end and none that the failed write added. The second name makes the write go in place.
struct InPlaceFailure {
  const char* name;
  const char* tmpfs;  // mounted over the folder first, or nullptr
  rlim_t sizeLimit;   // RLIM_INFINITY for none
};

const InPlaceFailure kInPlaceFailures[] = {
    {"no room on the file system", "size=64k", RLIM_INFINITY},
    {"a file size limit", nullptr, 30000},
};

TEST_F(FileOutputAsRoot, AFailedWriteInPlacePutsTheOldBytesBack) {
  std::string unprovoked;
  for (const InPlaceFailure& failure : kInPlaceFailures) {
    SCOPED_TRACE(failure.name);
    const fs::path file = dir_ / "pi.txt";
    const std::string old = std::string(20000, 'x') + "the end";
    const int result = inChild([&] {
      if (failure.tmpfs != nullptr && !support::mountPrivateTmpfs(dir_, failure.tmpfs)) {
        return kCannotProvoke;
      }
      writeText(file, old);
      fs::create_hard_link(file, dir_ / "second.txt");
      if (failure.sizeLimit != RLIM_INFINITY) {
        signal(SIGXFSZ, SIG_DFL);  // the writer holds it back itself, or dies mid-write
        const rlimit limit{failure.sizeLimit, failure.sizeLimit};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return kCannotProvoke;
      }
      const int code = attempt(file, large());
      if (readAll(file) != old || identityOf(file).links != 2) return kOldFileChanged;
      if (entries(dir_) != std::set<std::string>{"pi.txt", "second.txt"}) return kLeftovers;
      return code;
    });
    fs::remove(dir_ / "pi.txt");
    fs::remove(dir_ / "second.txt");
    if (result == kCannotProvoke) {
      unprovoked += std::string(" ") + failure.name;
      continue;
    }
    EXPECT_EQ(result, 101);
  }
  if (!unprovoked.empty())
    GTEST_SKIP() << "cannot provoke here (" << support::whyNoPrivateMounts() << "):" << unprovoked;
}

// Without read permission nothing can be kept to put back: the file holds what was written before
// the failure, as a plain rewrite leaves it. The second name makes the write go in place.
TEST_F(FileOutput, AFileTheUserCannotReadKeepsWhatWasWrittenBeforeAFailure) {
  const fs::path file = dir_ / "pi.txt";
  writeText(file, std::string(20000, 'x'));
  fs::create_hard_link(file, dir_ / "second.txt");
  fs::permissions(file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write);
  const int result = asUnprivileged([&] {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{30000, 30000};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return kCannotProvoke;
    return attempt(file, large());
  });
  ASSERT_NE(result, kCannotProvoke);
  EXPECT_EQ(result, 101);
  fs::permissions(file, fs::perms::owner_read, fs::perm_options::add);
  const std::string written = readAll(file);
  EXPECT_TRUE(written == bytesOf(large()).substr(0, 30000))
      << written.size() << " bytes, starting \"" << written.substr(0, 16) << "\"";
  EXPECT_EQ(entries(dir_), (std::set<std::string>{"pi.txt", "second.txt"}));
}

// Even without a way back a full disk must not cost the old contents: it is found before they are
// cut. The write runs as nobody, the child reads the file back as root.
TEST_F(FileOutputAsRoot, AFileTheUserCannotReadSurvivesAFullDisk) {
  const fs::path file = dir_ / "pi.txt";
  const std::string old = std::string(20000, 'x') + "the end";
  const int result = inChild([&] {
    if (!support::mountPrivateTmpfs(dir_, "size=64k")) return kCannotProvoke;
    writeText(file, old);
    fs::create_hard_link(file, dir_ / "second.txt");
    fs::permissions(file,
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write);
    if (setegid(65534) != 0 || seteuid(65534) != 0) return kCannotProvoke;
    const int code = attempt(file, large());
    if (seteuid(0) != 0 || setegid(0) != 0) return kUnexpected;
    if (readAll(file) != old) return kOldFileChanged;
    return code;
  });
  if (result == kCannotProvoke)
    GTEST_SKIP() << "cannot mount a small tmpfs here: " << support::whyNoPrivateMounts();
  EXPECT_EQ(result, 101);
}

// The kernel's own files are written as they stand, with no temporary beside them, and a failure
// is the system's own answer to writing them.
TEST_F(FileOutput, AKernelFileIsWrittenAsItStands) {
  // The process's name: the first 15 bytes written to it, in a child so that the test's stays.
  const int written = inChild([&] {
    const int code = attempt("/proc/self/comm");
    if (code != 0) return code;
    return readAll("/proc/self/comm") == kWithBreaks.substr(0, 15) + "\n" ? 0 : kUnexpected;
  });
  EXPECT_EQ(written, 0);

  // What the system answers to writing the file directly.
  int expected = 0;
  const int fd = open("/proc/version", O_WRONLY | O_TRUNC);
  if (fd < 0 || write(fd, "3", 1) < 0) expected = output::IoError::fromErrno(errno).code();
  if (fd >= 0) close(fd);
  ASSERT_NE(expected, 0);
  EXPECT_EQ(attempt("/proc/version"), expected);
}

TEST_F(FileOutput, TooManyOpenFiles) {
  const int result = inChild([&] {
    // UBSan's type check needs a pipe the first time it meets a type: let it meet the error's.
    attempt(dir_ / "missing" / "pi.txt");
    // No descriptor at all, so that it fails whichever descriptors the test was started with.
    const rlimit limit{0, 0};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return kCannotProvoke;
    return attempt(dir_ / "pi.txt");
  });
  EXPECT_EQ(result, 4);
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST(IoError, Texts) {
  const std::pair<int, const char*> texts[] = {
      {2, "Datei nicht gefunden"},
      {3, "Ungültiger Dateiname"},
      {4, "Zu viele geöffnete Dateien"},
      {5, "Dateizugriff verweigert"},
      {100, "Versuch hinter dem Dateiende zu lesen"},
      {101, "Zu wenig Speicherplatz"},
      {106, "Ungültige numerische Eingabe"},
      {105, "E/A-Fehler 105"},
      {29, "E/A-Fehler 29"},
  };
  for (const auto& [code, text] : texts) {
    EXPECT_STREQ(output::IoError(code).what(), text);
    EXPECT_EQ(output::IoError(code).code(), code);
  }
}

// The program's own reasons are the C library's German texts word for word, so that a message
// reads the same with and without a German locale; without one, errors outside the table still
// get a reason.
TEST(SystemReason, TheOwnTableIsTheLibrarysGermanText) {
  EXPECT_EQ(output::systemReason(0), "");
  EXPECT_EQ(output::systemReason(ENOSPC), "Auf dem Gerät ist kein Speicherplatz mehr verfügbar");
  EXPECT_EQ(output::systemReason(EFBIG), "Die Datei ist zu groß");
  const locale_t german = newlocale(LC_MESSAGES_MASK | LC_CTYPE_MASK, "de_DE.UTF-8", locale_t{});
  const locale_t plain = newlocale(LC_ALL_MASK, "C", locale_t{});
  if (german == locale_t{} ||
      std::string(strerror_l(EACCES, german)) == strerror_l(EACCES, plain)) {
    EXPECT_EQ(output::systemReason(EXDEV), "Systemfehler " + std::to_string(EXDEV));
    GTEST_SKIP() << "no German locale with the C library's translations to compare with";
  }
  int compared = 0;
  for (int err = 1; err < 200; ++err) {
    const std::string own = output::detail::builtInReason(err);
    if (own.empty()) continue;
    EXPECT_EQ(own, strerror_l(err, german)) << "errno " << err;
    EXPECT_EQ(output::systemReason(err), own) << "errno " << err;
    ++compared;
  }
  EXPECT_GT(compared, 0);
  EXPECT_EQ(output::systemReason(EXDEV), "Ungültiger Link über Gerätegrenzen hinweg");
  freelocale(german);
  freelocale(plain);
}

// LF alone: the same bytes with every CR LF made LF, in both line modes, to a file and a stream.
TEST_F(FileOutput, LfLineEndsReplaceEveryCrLf) {
  auto unix = [](std::string text) {
    for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
    return text;
  };
  for (const bool breaks : {true, false}) {
    SCOPED_TRACE(breaks ? "line breaks" : "one line");
    const std::string expected = unix(breaks ? kWithBreaks : kWithoutBreaks);
    const fs::path file = dir_ / "pi.txt";
    output::writeFile(file, pi60(), breaks, output::LineEnd::Lf);
    EXPECT_EQ(readAll(file), expected);
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    output::writeStream(stream, pi60(), breaks, output::LineEnd::Lf);
    std::rewind(stream);
    std::string text(4096, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), stream));
    std::fclose(stream);
    EXPECT_EQ(text, expected);
  }
}

// Lines run together: one line of all decimals after "3." with nothing between, on every path
// of the file (a new file, one replaced, one written in place for its second name, where the
// size is counted before the write) and to a stream.
TEST_F(FileOutput, LinesRunTogetherWithNothingBetween) {
  const output::Layout oneLine(kPi60, 60, 60);
  const std::string expected = std::string("3.") + kPi60.substr(1) + "\n";
  const fs::path file = dir_ / "pi.txt";
  for (const char* path : {"new", "replaced", "in place"}) {
    SCOPED_TRACE(path);
    if (std::string_view(path) == "in place") {
      writeText(file, std::string(500, 'x'));
      fs::create_hard_link(file, dir_ / "second.txt");
    }
    output::writeFile(file, oneLine, false, output::LineEnd::Lf, output::LineJoin::None);
    EXPECT_EQ(readAll(file), expected);
  }
  EXPECT_EQ(readAll(dir_ / "second.txt"), expected);
  std::FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  output::writeStream(stream, oneLine, false, output::LineEnd::CrLf, output::LineJoin::None);
  std::rewind(stream);
  std::string text(4096, '\0');
  text.resize(std::fread(text.data(), 1, text.size(), stream));
  std::fclose(stream);
  EXPECT_EQ(text, std::string("3.") + kPi60.substr(1) + "\r\n");
}

TEST(WriteStream, SameBytesAsTheFile) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  std::fputs("before ", file);  // buffered text must come first, not after the digits
  output::writeStream(file, pi60(), false);
  std::rewind(file);
  std::string text(4096, '\0');
  text.resize(std::fread(text.data(), 1, text.size(), file));
  std::fclose(file);
  EXPECT_EQ(text, "before " + kWithoutBreaks);
}

TEST(WriteStream, ANoRoomDeviceIsAnError) {
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  try {
    output::writeStream(full, pi60(), true);
    ADD_FAILURE() << "no error";
  } catch (const output::IoError& e) {
    EXPECT_EQ(e.code(), 101);
  }
  std::fclose(full);
}

}  // namespace
