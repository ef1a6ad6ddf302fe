// SPDX-License-Identifier: MIT
#pragma once

#include <stdexcept>
#include <string>

namespace output {

// A failed open, write or close of the output file. code is the run-time I/O error number
// (2, 3, 4, 5, 101, 105, ...); what() is its German text. systemError is the errno behind it, 0
// when the program found the fault itself.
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

}  // namespace output
