// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>

#include "app/options.h"
#include "app/progress_line.h"
#include "compute/compute_command.h"

namespace app {

// The compute command's host on the command line: the progress line on a terminal, the digits
// to standard output, a descriptor or a file, and the reports of --find and --stats.
class CommandLineHost : public compute::Host {
 public:
  explicit CommandLineHost(const Options& options);

  void setBusy(bool busy) override;
  void progress(int percent) override;
  void plainMessage(const std::string& text) override { message_ = text; }
  bool toFile() const override { return options_.destination.kind == Destination::File; }
  std::string fileName() const override { return options_.destination.name; }
  bool lineBreaks() const override { return options_.lineBreaks; }
  output::LineEnd lineEnd() const override { return options_.lineEnd; }
  output::LineJoin lineJoin() const override { return options_.lineJoin; }
  void showInView(output::Layout layout) override;
  bool reportsOnly() const override { return options_.find.has_value() || options_.stats; }
  void report(const output::Layout& layout) override;

  // A refusal of the command, or a search that found nothing: the run failed.
  const std::optional<std::string>& message() const { return message_; }
  // What --stats found, for standard output (--find writes its places while it finds them).
  const std::string& reportText() const { return report_; }

 private:
  void reportPlaces(const output::Layout& layout);

  const Options& options_;
  std::optional<ProgressLine> progress_;
  std::optional<std::string> message_;
  std::string report_;
};

}  // namespace app
