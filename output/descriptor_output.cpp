// SPDX-License-Identifier: MIT
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "output/file_output.h"
#include "output/io_error.h"

namespace output {

void writeDescriptor(int fd, const Layout& layout, bool lineBreaks, LineEnd end, LineJoin join) {
  // Standard output and error through their streams, so that what these hold comes first.
  if (fd == STDOUT_FILENO) return writeStream(stdout, layout, lineBreaks, end, join);
  if (fd == STDERR_FILENO) return writeStream(stderr, layout, lineBreaks, end, join);
  // A stream of its own on a copy, so that closing it leaves the caller's descriptor open.
  const int copy = ::dup(fd);
  if (copy < 0) throw IoError::fromErrno(errno);
  std::FILE* stream = ::fdopen(copy, "w");
  if (stream == nullptr) {
    // A descriptor open only for reading is refused as an invalid mode; to the user it is a
    // descriptor that cannot take the digits.
    const int err = errno == EINVAL ? EBADF : errno;
    ::close(copy);
    throw IoError::fromErrno(err);
  }
  try {
    writeStream(stream, layout, lineBreaks, end, join);
  } catch (...) {
    std::fclose(stream);
    throw;
  }
  errno = 0;
  if (std::fclose(stream) != 0) throw IoError::fromErrno(errno != 0 ? errno : EIO);
}

}  // namespace output
