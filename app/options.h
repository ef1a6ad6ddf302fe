// SPDX-License-Identifier: MIT
#pragma once

#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>

#include "compute/compute_command.h"
#include "output/file_output.h"

namespace app {

inline constexpr const char* kProgram = "pi-digits";

// The most places the command line accepts: the engine has no limit of its own, but a billion
// places already take some ten gigabytes and half an hour on a small machine.
inline constexpr std::int32_t kMaxPlaces = 1'000'000'000;
inline constexpr std::int32_t kMaxThreads = 1024;

// Where the digits go: standard output, a descriptor that the name names (/dev/stdout,
// /dev/fd/3: written where it stands, never replaced), or a file.
struct Destination {
  enum Kind { Stdout, Descriptor, File } kind = Stdout;
  std::string name;  // as given; empty for standard output
  int fd = STDOUT_FILENO;
};

// The command line, read and checked: every value is in its range once it is here.
struct Options {
  compute::Request request{"50", "", false};
  std::int32_t places = 0;
  std::int32_t groupSize = 5;
  bool lineBreaks = true;
  output::LineEnd lineEnd = output::LineEnd::Lf;
  output::LineJoin lineJoin = output::LineJoin::Space;
  Destination destination;
  bool outputGiven = false;  // -o, even as "-" for standard output
  unsigned threads = 0;      // one per core
  bool verify = false;
  // Instead of the digits: the places of a digit string, or how often each digit occurs.
  std::optional<std::string> find;
  bool stats = false;
  // --help or --version, which win wherever they stand and whatever else is wrong.
  enum class Text { None, Help, Version } text = Text::None;
};

// A wrong call: the text names the option or argument and what it takes.
struct UsageError {
  std::string text;
};

// Throws UsageError.
Options parseArguments(int argc, char** argv);

std::string helpText();
std::string versionText();

}  // namespace app
