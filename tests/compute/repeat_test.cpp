// SPDX-License-Identifier: MIT
// Many compute commands in one process, as a long session in the window makes them: every run
// gives the digits a fresh run gives, and the heap and the resident memory stop growing after
// warm-up.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "compute/compute_command.h"
#include "engine/pi_engine.h"
#include "output/layout.h"
#include "repetition.h"

namespace {

using repetition::kLargest;
using repetition::kRuns;
using repetition::MemoryWatch;
using repetition::runSizes;

// The window keeps the last layout it showed; the file output writes and replaces.
class KeepingHost : public compute::Host {
 public:
  explicit KeepingHost(std::string name) : name_(std::move(name)) {}
  bool toFileNext = false;
  std::optional<output::Layout> shown;

  void setBusy(bool) override {}
  void progress(int) override {}
  void plainMessage(const std::string& text) override { ADD_FAILURE() << text; }
  bool toFile() const override { return toFileNext; }
  std::string fileName() const override { return name_; }
  bool lineBreaks() const override { return true; }
  void showInView(output::Layout layout) override { shown.emplace(std::move(layout)); }

 private:
  std::string name_;
};

// The same through the whole command, as a long session at the window makes it: view and file
// outputs in turn, one program-wide state.
TEST(Repetition, HundredCommandsKeepMemoryFlat) {
  const std::string fresh = engine::computePiDigits(kLargest);
  char folder[] = "/tmp/pi-repeat-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string name = std::string(folder) + "/pi.txt";

  compute::State state;
  KeepingHost host(name);
  MemoryWatch memory;
  const std::vector<std::int32_t> sizes = runSizes();
  for (int run = 0; run < kRuns; ++run) {
    const std::int32_t places = sizes[static_cast<std::size_t>(run)];
    host.toFileNext = run % 3 == 2;
    compute::run({"50", std::to_string(places), false}, state, host);
    if (host.toFileNext) {
      std::ifstream file(name, std::ios::binary);
      std::string start(2, '\0');
      file.read(start.data(), 2);
      EXPECT_EQ(start, "3.") << "run " << run;
    } else {
      ASSERT_TRUE(host.shown.has_value());
      ASSERT_EQ(host.shown->digits().compare(0, std::string::npos, fresh, 0,
                                             static_cast<std::size_t>(places) + 1),
                0)
          << "run " << run << " at " << places << " places differs from a fresh run";
    }
    memory.afterRun(run);
  }
  memory.check();
  std::filesystem::remove_all(folder);
}

}  // namespace
