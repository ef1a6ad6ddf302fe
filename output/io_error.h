// SPDX-License-Identifier: MIT
#pragma once

#include <stdexcept>
#include <string>

namespace output {

// A failed open, write or close of the output file. code is the run-time I/O error number
// (2, 3, 4, 5, 101, 105, ...); what() is its German text, as the window's error box shows it.
// systemError is the errno behind it; where the program found the fault itself it is the errno
// the system would have given for it.
class IoError : public std::runtime_error {
 public:
  explicit IoError(int code, int systemError = 0);
  int code() const { return code_; }
  int systemError() const { return systemError_; }

  static std::string textFor(int code);
  // The error for a system error number, mapped onto the program's own numbers.
  static IoError fromErrno(int err);

 private:
  int code_;
  int systemError_;
};

// The system's reason for an error number, in German, as the command line reports it: the C
// library's own text under a German UTF-8 locale where one is installed with the library's
// translations, else the same words from the program's own table, else "Systemfehler N".
// Empty for 0.
std::string systemReason(int err);

namespace detail {
// The program's own German text for an error number, the C library's word for word; empty for
// numbers outside its table.
std::string builtInReason(int err);
}  // namespace detail

}  // namespace output
