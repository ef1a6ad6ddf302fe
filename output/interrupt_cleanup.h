// SPDX-License-Identifier: MIT
#pragma once

// Ctrl-C, SIGTERM and SIGHUP must not leave a write half done: while a guard below is alive, those
// signals first remove the temporary it names or put back the old start of the file it writes in
// place, and then take the course they would have taken without us.
//
// The handlers are there only while a guard is: a program that installs its own handlers later
// is chained to at the next write. Where the program has its own handler, the signal goes to it
// and nothing is cleaned up, since such a program means to carry on or to end in its own order,
// and the write then finishes or fails as usual. Ignored signals stay ignored (nohup).

#include <sys/types.h>

#include <string>
#include <string_view>

namespace output::detail {

// Removes `name` in the folder `dirFd` on one of the signals. The descriptor must stay open for
// the guard's life. Arm it before the file is created, and let it go only once the name has been
// renamed away or removed: a signal in between then finds no file, never a stray one.
class RemoveOnInterrupt {
 public:
  RemoveOnInterrupt(int dirFd, const std::string& name);
  RemoveOnInterrupt(const RemoveOnInterrupt&) = delete;
  RemoveOnInterrupt& operator=(const RemoveOnInterrupt&) = delete;
  ~RemoveOnInterrupt();

 private:
  int slot_;
};

// For a file written in place over its old contents: on one of the signals, puts `oldStart` back
// at offset 0 of fd and cuts the file to oldSize, unless commit() was called, after which the new
// contents are whole and the file is cut to the new size instead. oldStart must hold the old bytes
// from 0 up to at least the new size or the old size, whichever is smaller, and stay unchanged
// for the guard's life. The cleanup runs on the thread that made the guard, which is the one
// writing: the signal is handed on to it if another thread catches it.
class RestoreOnInterrupt {
 public:
  RestoreOnInterrupt(int fd, std::string_view oldStart, off_t oldSize);
  RestoreOnInterrupt(const RestoreOnInterrupt&) = delete;
  RestoreOnInterrupt& operator=(const RestoreOnInterrupt&) = delete;
  ~RestoreOnInterrupt();

  void commit(off_t newSize);

 private:
  int slot_;
};

// Writes oldStart back at offset 0 and cuts the file to oldSize. Async-signal-safe; also the
// normal way back after a failed write in place. False when the system refused a step.
bool putBack(int fd, std::string_view oldStart, off_t oldSize);

}  // namespace output::detail
