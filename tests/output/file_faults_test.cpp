// SPDX-License-Identifier: MIT
// The file output under faults that the plain output tests leave out: readers that hold the file
// being replaced, descriptors and disk space that a failed attempt must give back, and streams
// that have no descriptor of their own.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "compute/errors.h"
#include "output/file_output.h"
#include "output/io_error.h"
#include "output/layout.h"
#include "private_tmpfs.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;

const std::string kOldContents = "3.\r\n14159\r\n";

// Digits whose values do not matter to the output path; the size does.
output::Layout layoutOf(std::int64_t places) {
  std::string digits = "3";
  for (std::int64_t i = 0; i < places; ++i) digits += static_cast<char>('0' + (i * 7 + 1) % 10);
  return output::Layout(std::move(digits), 50, 5);
}

std::string bytesOf(const output::Layout& layout, bool lineBreaks) {
  std::string bytes;
  for (std::int64_t i = 0; i < layout.lineCount(); ++i) {
    bytes += layout.line(i);
    bytes += (lineBreaks || i + 1 == layout.lineCount()) ? "\r\n" : " ";
  }
  return bytes;
}

using support::readAll;

std::string readRest(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

void writeText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> entriesOf(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::size_t openDescriptors() {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// The code of the I/O error writeFile raises, or 0; the text of the error box goes to *box.
int failureOf(const std::string& name, const output::Layout& layout, std::string* box) {
  try {
    output::writeFile(name, layout, true);
  } catch (const output::IoError& error) {
    *box = compute::standardErrorText(error.what());
    return error.code();
  }
  return 0;
}

class FileFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "pi-faults-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    dir_ = pattern;
  }
  void TearDown() override {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // A tmpfs of `options` over the scratch folder, in a mount namespace of this test process
  // alone, so that nothing stays mounted if the test dies.
  bool mountTmpfs(const char* options) {
    mounted_ = support::mountPrivateTmpfs(dir_, options, &mountError_);
    return mounted_;
  }

  fs::path dir_;
  bool mounted_ = false;
  std::string mountError_;
};

// What mounts a file system, which needs root; CTest labels the suite `root`.
class FileFaultsAsRoot : public FileFaults {};

// Replacing goes by rename: a reader holding the old file keeps reading the old contents, the
// name gives the new ones, and no temporary file stays in the folder.
TEST_F(FileFaults, ReaderOfReplacedFileKeepsOldContents) {
  const fs::path target = dir_ / "pi.txt";
  writeText(target, kOldContents);
  const int held = ::open(target.c_str(), O_RDONLY);
  ASSERT_GE(held, 0);

  const output::Layout layout = layoutOf(10'000);
  ASSERT_NO_THROW(output::writeFile(target, layout, true));

  EXPECT_EQ(readRest(held), kOldContents);
  ::close(held);
  EXPECT_EQ(readAll(target), bytesOf(layout, true));
  EXPECT_EQ(entriesOf(dir_), std::vector<std::string>{"pi.txt"});
}

// The same with another process holding the file: it opens the old file, waits for the
// replacement and then reads.
TEST_F(FileFaults, ReaderProcessOfReplacedFileKeepsOldContents) {
  const fs::path target = dir_ / "pi.txt";
  writeText(target, kOldContents);
  int toChild[2];
  int fromChild[2];
  ASSERT_EQ(::pipe(toChild), 0);
  ASSERT_EQ(::pipe(fromChild), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = ::open(target.c_str(), O_RDONLY);
    char signal;
    [[maybe_unused]] ssize_t n = ::write(fromChild[1], "o", 1);  // the old file is open
    n = ::read(toChild[0], &signal, 1);                          // the name has been replaced
    const std::string seen = readRest(fd);
    n = ::write(fromChild[1], seen.data(), seen.size());
    ::_exit(0);
  }
  ::close(toChild[0]);
  ::close(fromChild[1]);
  char opened;
  ASSERT_EQ(::read(fromChild[0], &opened, 1), 1);

  const output::Layout layout = layoutOf(1000);
  EXPECT_NO_THROW(output::writeFile(target, layout, true));
  ASSERT_EQ(::write(toChild[1], "r", 1), 1);
  ::close(toChild[1]);
  const std::string seen = readRest(fromChild[0]);
  ::close(fromChild[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);

  EXPECT_EQ(seen, kOldContents);
  EXPECT_EQ(readAll(target), bytesOf(layout, true));
  EXPECT_EQ(entriesOf(dir_), std::vector<std::string>{"pi.txt"});
}

// A failed replacement on a full file system while someone reads the old file: the reader and
// the name both keep the old contents, and the space the attempt took is free again (a
// descriptor kept open on the removed temporary file would hold it).
TEST_F(FileFaultsAsRoot, FullFileSystemGivesSpaceBackAndKeepsTheReadersFile) {
  if (!mountTmpfs("size=64k")) GTEST_SKIP() << "cannot mount a tmpfs: " << mountError_;
  const fs::path target = dir_ / "pi.txt";
  writeText(target, kOldContents);
  const int held = ::open(target.c_str(), O_RDONLY);
  ASSERT_GE(held, 0);

  for (int attempt = 0; attempt < 3; ++attempt) {
    SCOPED_TRACE(attempt);
    std::string box;
    EXPECT_EQ(failureOf(target, layoutOf(200'000), &box), 101);
    EXPECT_EQ(box, "Zu wenig Speicherplatz.");
    EXPECT_EQ(entriesOf(dir_), std::vector<std::string>{"pi.txt"});
  }
  EXPECT_EQ(readRest(held), kOldContents);
  ::close(held);
  EXPECT_EQ(readAll(target), kOldContents);

  // 40,000 places fit only if the failed attempts left none of their blocks allocated.
  const output::Layout fits = layoutOf(40'000);
  EXPECT_NO_THROW(output::writeFile(target, fits, true));
  EXPECT_EQ(readAll(target), bytesOf(fits, true));
}

// Every failure closes what it opened: a long session of failed attempts must not run the
// program out of descriptors.
TEST_F(FileFaults, FailuresLeaveNoDescriptorOpen) {
  fs::create_directory(dir_ / "folder");
  const fs::path fifo = dir_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  const output::Layout large = layoutOf(300'000);
  const std::size_t before = openDescriptors();

  for (int round = 0; round < 20; ++round) {
    std::string box;
    EXPECT_EQ(failureOf(dir_ / "missing" / "pi.txt", large, &box), 3);
    EXPECT_EQ(failureOf(dir_ / "folder", large, &box), 5);
    EXPECT_EQ(failureOf("", large, &box), 105);
    EXPECT_EQ(failureOf("/dev/full", large, &box), 101);
    // A pipe reader that leaves after the first bytes.
    std::thread reader([&] {
      const int fd = ::open(fifo.c_str(), O_RDONLY);
      char first[16];
      [[maybe_unused]] const ssize_t n = ::read(fd, first, sizeof first);
      ::close(fd);
    });
    EXPECT_NE(failureOf(fifo, large, &box), 0);
    reader.join();
  }
  EXPECT_EQ(openDescriptors(), before);
  EXPECT_EQ(entriesOf(dir_), (std::vector<std::string>{"folder", "pipe"}));
}

// A stream without a descriptor of its own (a memory stream) must get the same bytes as a file.
TEST(WriteStreamFaults, MemoryStreamGetsTheBytes) {
  const output::Layout layout = layoutOf(60);
  for (bool lineBreaks : {true, false}) {
    SCOPED_TRACE(lineBreaks);
    char* buffer = nullptr;
    std::size_t length = 0;
    std::FILE* stream = open_memstream(&buffer, &length);
    ASSERT_NE(stream, nullptr);
    std::fputs("before ", stream);
    std::string error;
    try {
      output::writeStream(stream, layout, lineBreaks);
    } catch (const output::IoError& e) {
      error = e.what();
    }
    std::fclose(stream);
    const std::string bytes(buffer, length);
    std::free(buffer);
    EXPECT_EQ(error, "");
    EXPECT_EQ(bytes, "before " + bytesOf(layout, lineBreaks));
  }
}

}  // namespace
