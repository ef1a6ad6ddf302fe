#include "output/file_output.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <random>
#include <string_view>

#include "output/io_error.h"

namespace output {

namespace {

// Big enough that writing a million places costs a handful of system calls.
constexpr std::size_t kBufferSize = std::size_t{1} << 20;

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
void writeLayout(const Layout& layout, bool lineBreaks, LineEnd end, Write&& write) {
  const char* const lineEnd = end == LineEnd::CrLf ? "\r\n" : "\n";
  std::string buffer;
  buffer.reserve(kBufferSize + 4096);
  const std::int64_t count = layout.lineCount();
  for (std::int64_t i = 0; i < count; ++i) {
    layout.appendLine(i, buffer);
    if (lineBreaks || i + 1 == count) {
      buffer += lineEnd;
    } else {
      buffer += ' ';
    }
    if (buffer.size() >= kBufferSize) {
      write(buffer.data(), buffer.size());
      buffer.clear();
    }
  }
  write(buffer.data(), buffer.size());
}

void writeLayout(int fd, const Layout& layout, bool lineBreaks, LineEnd end) {
  writeLayout(layout, lineBreaks, end,
              [fd](const char* data, std::size_t size) { writeAll(fd, data, size); });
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

// A reader of a FIFO that goes away must give an error, not end the program: hold SIGPIPE back
// on this thread while writing and drop one that arrived meanwhile.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &old_);
    wasBlocked_ = sigismember(&old_, SIGPIPE) == 1;
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;
  ~SigpipeBlock() {
    if (wasBlocked_) return;
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE) == 1) {
      const timespec zero{0, 0};
      sigtimedwait(&pipe, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }

 private:
  sigset_t old_;
  bool wasBlocked_ = false;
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

std::string temporaryName(const std::string& target) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  // Keep the name within the system's limit for one component, however long the target's is.
  constexpr std::size_t kKeptChars = 200;
  const std::string base = baseOf(target).substr(0, kKeptChars);
  const std::uint64_t tag = random();
  static constexpr char kHex[] = "0123456789abcdef";
  std::string suffix;
  for (int i = 0; i < 12; ++i) suffix += kHex[(tag >> (4 * i)) & 0xF];
  return directoryOf(target) + "/." + base + "." + suffix + ".tmp";
}

void writeDirect(const std::string& name, const Layout& layout, bool lineBreaks, LineEnd end) {
  SigpipeBlock block;
  Fd fd(::open(name.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) {
    // Without O_CREAT a missing name means the device or pipe went away since we looked.
    if (errno == ENOENT) throw IoError(2, ENOENT);
    fail(errno);
  }
  writeLayout(fd.get(), layout, lineBreaks, end);
  fd.close();
}

void writeReplacing(const std::string& target, const struct stat* existing, const Layout& layout,
                    bool lineBreaks, LineEnd end) {
  if (existing != nullptr) {
    // Replacing must not get round what writing in place would refuse (a read-only file, a
    // read-only file system): ask the system whether the file itself may be written.
    Fd probe(::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
    if (probe.get() < 0) fail(errno);
  }

  std::string temp;
  int raw = -1;
  for (int attempt = 0; attempt < 100 && raw < 0; ++attempt) {
    temp = temporaryName(target);
    raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    if (raw < 0 && errno != EEXIST) fail(errno);
  }
  if (raw < 0) fail(EEXIST);

  Fd fd(raw);
  try {
    if (existing != nullptr) {
      // The replacement keeps the owner and the permissions of the file it replaces. Changing the
      // owner may be refused to a normal user, who then owns the new file, as after any rewrite.
      if (existing->st_uid != ::geteuid() || existing->st_gid != ::getegid()) {
        [[maybe_unused]] const int ignored = ::fchown(fd.get(), existing->st_uid, existing->st_gid);
      }
      if (::fchmod(fd.get(), existing->st_mode & 0777) != 0) fail(errno);
    }
    writeLayout(fd.get(), layout, lineBreaks, end);
    if (::fsync(fd.get()) != 0) fail(errno);
    fd.close();
    if (::rename(temp.c_str(), target.c_str()) != 0) fail(errno);
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }

  // Make the rename itself durable; the data is already safe, so a failure here changes nothing.
  Fd dir(::open(directoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
}

}  // namespace

void writeFile(const std::string& name, const Layout& layout, bool lineBreaks, LineEnd end) {
  // An empty name would mean standard output, which a windowed program does not have.
  if (name.empty()) throw IoError(105);
  // The system would cut the name at a NUL and write somewhere the user did not name.
  if (name.find('\0') != std::string::npos) throw IoError(3);

  struct stat st;
  if (::stat(name.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) fail(EISDIR);
    // Pipes and devices are written where the name leads, which the system resolves best itself
    // (/dev/stdout, for one, leads through links that name no real file).
    if (!S_ISREG(st.st_mode)) {
      writeDirect(name, layout, lineBreaks, end);
      return;
    }
    const std::string target = resolveLinks(name);
    struct stat resolved;
    if (::stat(target.c_str(), &resolved) != 0 || resolved.st_dev != st.st_dev ||
        resolved.st_ino != st.st_ino) {
      // The links named no path to the file (a deleted file behind /proc, say): the file can
      // only be written in place.
      writeDirect(name, layout, lineBreaks, end);
      return;
    }
    writeReplacing(target, &resolved, layout, lineBreaks, end);
    return;
  }
  if (errno != ENOENT) fail(errno);
  // "name/" names a folder that does not exist, not a file.
  if (name.back() == '/') throw IoError(3);
  writeReplacing(resolveLinks(name), nullptr, layout, lineBreaks, end);
}

void writeStream(std::FILE* stream, const Layout& layout, bool lineBreaks, LineEnd end) {
  // Through the stream itself, so that what it holds buffered comes first and streams without a
  // descriptor (memory streams) work too. Chunks this large bypass its own small buffer.
  writeLayout(layout, lineBreaks, end, [stream](const char* data, std::size_t size) {
    errno = 0;
    if (size > 0 && std::fwrite(data, 1, size, stream) != size) fail(errno != 0 ? errno : EIO);
  });
  errno = 0;
  if (std::fflush(stream) != 0) fail(errno != 0 ? errno : EIO);
}

}  // namespace output
