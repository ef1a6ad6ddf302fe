// SPDX-License-Identifier: MIT
#include "output/file_output.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string_view>

#include "output/interrupt_cleanup.h"
#include "output/io_error.h"
#include "output/replace_check.h"

namespace output {

namespace {

// Big enough that writing a million places costs a handful of system calls.
constexpr std::size_t kBufferSize = std::size_t{1} << 20;

// A file written in place keeps in memory the part of its old contents that the new ones cover,
// so that a failure can put it back. The window writes at most about 2.2 MB; the command line up
// to some 2 GB, beside a billion digits in memory, and beyond the bound its files are written
// without a way back.
constexpr std::int64_t kKeptOldBytes = std::int64_t{64} << 20;

[[noreturn]] void fail(int err) { throw IoError::fromErrno(err); }

void writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    // A write that takes nothing and reports no error means the medium has no room left.
    if (n == 0) fail(ENOSPC);
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Lays the lines out into a large buffer and hands it to `write` whenever it is full.
template <class Write>
void writeLayout(const Layout& layout, bool lineBreaks, LineEnd end, LineJoin join, Write&& write) {
  const char* const lineEnd = end == LineEnd::CrLf ? "\r\n" : "\n";
  std::string buffer;
  buffer.reserve(kBufferSize + 4096);
  const std::int64_t count = layout.lineCount();
  for (std::int64_t i = 0; i < count; ++i) {
    layout.appendLine(i, buffer);
    if (lineBreaks || i + 1 == count) {
      buffer += lineEnd;
    } else if (join == LineJoin::Space) {
      buffer += ' ';
    }
    if (buffer.size() >= kBufferSize) {
      write(buffer.data(), buffer.size());
      buffer.clear();
    }
  }
  write(buffer.data(), buffer.size());
}

void writeLayout(int fd, const Layout& layout, bool lineBreaks, LineEnd end, LineJoin join) {
  writeLayout(layout, lineBreaks, end, join,
              [fd](const char* data, std::size_t size) { writeAll(fd, data, size); });
}

// What writeLayout writes, counted without laying anything out: without line breaks the lines
// are joined by a space (or by nothing, in the plain form) and only the last one ends the line.
std::int64_t byteCount(const Layout& layout, bool lineBreaks, LineEnd end, LineJoin join) {
  const std::int64_t lineEnd = end == LineEnd::CrLf ? 2 : 1;
  if (lineBreaks) return layout.lineOffset(layout.lineCount(), lineEnd);
  if (layout.lineCount() == 0) return 0;
  const std::int64_t joint = join == LineJoin::Space ? 1 : 0;
  return layout.lineOffset(layout.lineCount(), joint) - joint + lineEnd;
}

// Closes on every path; close() itself is checked only where the caller asks for it.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  void close() {
    const int fd = fd_;
    fd_ = -1;
    // Linux releases the descriptor even when close reports an error, so never retry it.
    if (::close(fd) != 0 && errno != EINTR) fail(errno);
  }

 private:
  int fd_;
};

// Two signals would end the program in the middle of a write, leaving a temporary beside the
// file or its old contents half overwritten: SIGPIPE when the reader of a FIFO goes away, SIGXFSZ
// when the file grows past the process's size limit (ulimit -f). Held back on this thread while
// writing, they turn into the errors EPIPE and EFBIG, and one that arrived meanwhile is dropped.
class WriteSignalsBlock {
 public:
  WriteSignalsBlock() {
    const sigset_t signals = held();
    pthread_sigmask(SIG_BLOCK, &signals, &old_);
  }
  WriteSignalsBlock(const WriteSignalsBlock&) = delete;
  WriteSignalsBlock& operator=(const WriteSignalsBlock&) = delete;
  ~WriteSignalsBlock() {
    sigset_t pending;
    sigpending(&pending);
    for (int sig : kHeld) {
      if (sigismember(&old_, sig) == 1 || sigismember(&pending, sig) != 1) continue;
      sigset_t one;
      sigemptyset(&one);
      sigaddset(&one, sig);
      const timespec zero{0, 0};
      sigtimedwait(&one, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }

 private:
  static constexpr int kHeld[] = {SIGPIPE, SIGXFSZ};
  static sigset_t held() {
    sigset_t signals;
    sigemptyset(&signals);
    for (int sig : kHeld) sigaddset(&signals, sig);
    return signals;
  }
  sigset_t old_;
};

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows a chain of symbolic links in the last component, so that the file a link points to is
// replaced and the link stays a link. A dangling link yields the name it points to.
std::string resolveLinks(std::string path) {
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX), '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) fail(errno);
    if (n == 0) fail(ENOENT);
    target.resize(static_cast<std::size_t>(n));
    path = (target.front() == '/') ? target : directoryOf(path) + "/" + target;
  }
  fail(ELOOP);
}

// The hidden name of the temporary beside `base`, within the system's limit for one component
// however long the target's own name is.
std::string temporaryName(const std::string& base) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  constexpr std::size_t kKeptChars = 200;
  const std::uint64_t tag = random();
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = ".";
  name.append(base, 0, kKeptChars);
  name += '.';
  for (int i = 0; i < 12; ++i) name += kHex[(tag >> (4 * i)) & 0xF];
  name += ".tmp";
  return name;
}

void writeDirect(const std::string& name, const Layout& layout, bool lineBreaks, LineEnd end,
                 LineJoin join) {
  Fd fd(::open(name.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) {
    // Without O_CREAT a missing name means the device or pipe went away since we looked.
    if (errno == ENOENT) throw IoError(2, ENOENT);
    fail(errno);
  }
  writeLayout(fd.get(), layout, lineBreaks, end, join);
  fd.close();
}

// The file being replaced, open, as it was before the write.
struct Existing {
  int fd;
  struct stat st;
};

// Gives the new file the owner, mode and extended attributes of the old one. False when any of
// them cannot be had: a normal user cannot give a file away, nor to a group of which they are no
// member, and ACLs and other attributes are not copied.
bool takesOverFrom(int fd, const Existing& old) {
  struct stat now;
  if (::fstat(fd, &now) != 0) return false;
  if ((now.st_uid != old.st.st_uid || now.st_gid != old.st.st_gid) &&
      ::fchown(fd, old.st.st_uid, old.st.st_gid) != 0) {
    return false;
  }
  if (::fchmod(fd, old.st.st_mode & 0777) != 0) return false;
  return detail::sameExtendedAttributes(old.fd, fd);
}

// The rename itself is refused where the file could still be written: another user's file in a
// sticky folder, a file that is a mount point, a security module's rule.
bool renameRefused(int err) {
  return err == EACCES || err == EPERM || err == EBUSY || err == EXDEV;
}

// Writes the layout to a temporary beside target and renames it over target, so that a failure
// leaves the old file whole. With an existing file, returns false when the replacement cannot be
// made or would lose something of the old file, having changed nothing; the file must then be
// written in place. Without one every failure is an error.
bool writeReplacing(const std::string& target, const Existing* existing, const Layout& layout,
                    bool lineBreaks, LineEnd end, LineJoin join) {
  const auto refused = [existing](int err) {
    if (existing == nullptr) fail(err);
    return false;
  };
  // Search permission is enough for a folder opened only to name files in it.
  Fd dir(::open(directoryOf(target).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return refused(errno);
  const std::string base = baseOf(target);

  std::string temp;
  std::unique_ptr<detail::RemoveOnInterrupt> cleanup;
  int raw = -1;
  for (int attempt = 0; attempt < 100 && raw < 0; ++attempt) {
    temp = temporaryName(base);
    cleanup.reset();
    cleanup = std::make_unique<detail::RemoveOnInterrupt>(dir.get(), temp);
    raw =
        ::openat(dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    if (raw < 0 && errno != EEXIST) {
      const int err = errno;
      cleanup.reset();
      return refused(err);
    }
  }
  if (raw < 0) {
    cleanup.reset();
    return refused(EEXIST);
  }

  Fd fd(raw);
  try {
    if (existing != nullptr && !takesOverFrom(fd.get(), *existing)) {
      ::unlinkat(dir.get(), temp.c_str(), 0);
      return false;
    }
    writeLayout(fd.get(), layout, lineBreaks, end, join);
    if (::fsync(fd.get()) != 0) fail(errno);
    fd.close();
    if (::renameat(dir.get(), temp.c_str(), dir.get(), base.c_str()) != 0) {
      const int err = errno;
      if (existing == nullptr || !renameRefused(err)) fail(err);
      ::unlinkat(dir.get(), temp.c_str(), 0);
      return false;
    }
  } catch (...) {
    ::unlinkat(dir.get(), temp.c_str(), 0);
    throw;
  }
  cleanup.reset();

  // Make the rename itself durable; the data is already safe, so a failure here changes nothing.
  Fd sync(::openat(dir.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (sync.get() >= 0) ::fsync(sync.get());
  return true;
}

// The old bytes from offset 0, count of them or up to the end of the file if that comes first.
std::optional<std::string> readStart(int fd, std::size_t count) {
  std::string bytes(count, '\0');
  std::size_t got = 0;
  while (got < count) {
    const ssize_t n = ::pread(fd, bytes.data() + got, count - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

// Writes over the old contents from the start and cuts the file only once the new contents are
// complete. Until then a failure, or Ctrl-C and its kind, can put back the old bytes that were
// covered, and the rest was never touched.
void writeInPlace(Fd& file, bool readable, const Layout& layout, bool lineBreaks, LineEnd end,
                  LineJoin join) {
  struct stat st;
  if (::fstat(file.get(), &st) != 0) fail(errno);
  off_t oldSize = st.st_size;
  const std::int64_t newSize = byteCount(layout, lineBreaks, end, join);
  const std::int64_t covered = std::min<std::int64_t>(oldSize, newSize);
  std::optional<std::string> old;
  if (readable && covered <= kKeptOldBytes) {
    old = readStart(file.get(), static_cast<std::size_t>(covered));
  }

  if (!old) {
    // No way back: write as a plain rewrite would, so that the file holds what was written. But
    // a full disk, the likeliest failure, is found while the old contents are still there, by
    // reserving the room the new ones need beyond the old end.
    const off_t growth = static_cast<off_t>(newSize) - oldSize;
    if (growth > 0 && ::fallocate(file.get(), FALLOC_FL_KEEP_SIZE, oldSize, growth) != 0 &&
        (errno == ENOSPC || errno == EDQUOT)) {
      const int err = errno;
      // What was reserved before the failure, which lies beyond the end and holds nothing.
      ::fallocate(file.get(), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, oldSize, growth);
      fail(err);
    }
    if (::ftruncate(file.get(), 0) != 0) fail(errno);
    writeLayout(file.get(), layout, lineBreaks, end, join);
    file.close();
    return;
  }
  // Shorter than it said: it ends where the reading did.
  if (static_cast<std::int64_t>(old->size()) < covered) oldSize = static_cast<off_t>(old->size());

  detail::RestoreOnInterrupt cleanup(file.get(), *old, oldSize);
  try {
    writeLayout(file.get(), layout, lineBreaks, end, join);
    // Errors of a delayed write-back show here, while the old bytes can still go back.
    if (::fsync(file.get()) != 0) fail(errno);
    cleanup.commit(static_cast<off_t>(newSize));
    if (newSize < oldSize && ::ftruncate(file.get(), static_cast<off_t>(newSize)) != 0) fail(errno);
  } catch (...) {
    detail::putBack(file.get(), *old, oldSize);
    throw;
  }
  file.close();
}

// Opens the file to be written: read and write, so that its old contents can be kept, or write
// only where reading is not allowed. Whether it may be written at all is the system's answer
// here, never what a replacement would let through (a read-only file in a writable folder).
int openExisting(const std::string& target, bool* readable) {
  *readable = true;
  int fd = ::open(target.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 && errno == EACCES) {
    *readable = false;
    fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  }
  if (fd < 0) fail(errno);
  return fd;
}

void writeExisting(const std::string& target, const Layout& layout, bool lineBreaks, LineEnd end,
                   LineJoin join) {
  bool readable = false;
  Fd file(openExisting(target, &readable));
  struct stat st;
  if (::fstat(file.get(), &st) != 0) fail(errno);
  // A second name would keep the old digits if this one were replaced.
  if (st.st_nlink <= 1) {
    const Existing existing{file.get(), st};
    if (writeReplacing(target, &existing, layout, lineBreaks, end, join)) return;
  }
  writeInPlace(file, readable, layout, lineBreaks, end, join);
}

}  // namespace

namespace {

void refuseWhatNamesNoFile(const std::string& name) {
  // An empty name would mean standard output, which a windowed program does not have; the system
  // finds no file by that name.
  if (name.empty()) throw IoError(105, ENOENT);
  // The system would cut the name at a NUL and write somewhere the user did not name.
  if (name.find('\0') != std::string::npos) throw IoError(3, EINVAL);
}

}  // namespace

void checkBeforeWriting(const std::string& name) {
  refuseWhatNamesNoFile(name);
  struct stat st;
  if (::stat(name.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) fail(EISDIR);
    return;
  }
  if (errno != ENOENT) fail(errno);
  if (name.back() == '/') throw IoError(3, EISDIR);
  // A new file: its folder must be there to hold it.
  const std::string target = resolveLinks(name);
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : target.substr(0, slash);
  if (::stat(folder.c_str(), &st) != 0) fail(errno);
  if (!S_ISDIR(st.st_mode)) fail(ENOTDIR);
}

void writeFile(const std::string& name, const Layout& layout, bool lineBreaks, LineEnd end,
               LineJoin join) {
  refuseWhatNamesNoFile(name);
  const WriteSignalsBlock block;

  struct stat st;
  if (::stat(name.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) fail(EISDIR);
    // Pipes and devices are written where the name leads, which the system resolves best itself
    // (/dev/stdout, for one, leads through links that name no real file).
    if (!S_ISREG(st.st_mode)) {
      writeDirect(name, layout, lineBreaks, end, join);
      return;
    }
    const std::string target = resolveLinks(name);
    struct stat resolved;
    if (::stat(target.c_str(), &resolved) != 0 || resolved.st_dev != st.st_dev ||
        resolved.st_ino != st.st_ino) {
      // The links named no path to the file (a deleted file behind /proc, say): the file can
      // only be written in place.
      writeDirect(name, layout, lineBreaks, end, join);
      return;
    }
    if (detail::onKernelFileSystem(target.c_str())) {
      writeDirect(name, layout, lineBreaks, end, join);
      return;
    }
    writeExisting(target, layout, lineBreaks, end, join);
    return;
  }
  if (errno != ENOENT) fail(errno);
  // "name/" names a folder that does not exist, not a file.
  if (name.back() == '/') throw IoError(3, EISDIR);
  writeReplacing(resolveLinks(name), nullptr, layout, lineBreaks, end, join);
}

void writeStream(std::FILE* stream, const Layout& layout, bool lineBreaks, LineEnd end,
                 LineJoin join) {
  // Through the stream itself, so that what it holds buffered comes first and streams without a
  // descriptor (memory streams) work too. Chunks this large bypass its own small buffer.
  writeLayout(layout, lineBreaks, end, join, [stream](const char* data, std::size_t size) {
    errno = 0;
    if (size > 0 && std::fwrite(data, 1, size, stream) != size) fail(errno != 0 ? errno : EIO);
  });
  errno = 0;
  if (std::fflush(stream) != 0) fail(errno != 0 ? errno : EIO);
}

}  // namespace output
