// SPDX-License-Identifier: MIT
// Both programs ended by Ctrl-C, SIGTERM or SIGHUP while they write a file: each ends as the
// signal says, and the folder holds the old file, whole, and nothing else.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "interrupt_at_call.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

// Enough for the engine to start its worker threads, which stay for the write.
constexpr const char* kPlaces = "150000";

struct Program {
  const char* name;
  std::vector<std::string> (*arguments)(const std::string& file);
};

const Program kPrograms[] = {
    {"pi-digits",
     [](const std::string& file) {
       // The window's form of the file, so that both programs write the same bytes.
       return std::vector<std::string>{PI_DIGITS_PATH, "--crlf", "-o", file, kPlaces};
     }},
#ifdef WINDOW_WRITER_PATH
    {"the window",
     [](const std::string& file) {
       return std::vector<std::string>{WINDOW_WRITER_PATH, kPlaces, file};
     }},
#endif
};

using support::readAll;

using support::entries;

class InterruptedPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pi-interrupted-program-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    file_ = dir_ / "pi.txt";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the program on the file and sends sig as it syncs what it wrote, to its writing thread or
  // to the whole process. `ignoreIt` starts it with sig ignored, as nohup does with SIGHUP.
  support::Interruption run(const Program& program, int sig, support::SignalTo to,
                            bool ignoreIt = false) {
    std::vector<std::string> args = program.arguments(file_.string());
    const std::string prefix = dir_.string() + "/";
    return support::interruptAtCall(
        [&] {
          std::vector<char*> argv;
          for (std::string& a : args) argv.push_back(a.data());
          argv.push_back(nullptr);
          // A test started in the background or under nohup inherits some of them ignored.
          for (int each : {SIGINT, SIGTERM, SIGHUP}) signal(each, SIG_DFL);
          if (ignoreIt) signal(sig, SIG_IGN);
          setenv("QT_QPA_PLATFORM", "offscreen", 1);
          execv(argv[0], argv.data());
          return 127;
        },
        SYS_fsync, [&](const std::string& path) { return path.rfind(prefix, 0) == 0; }, sig, to);
  }

  fs::path dir_;
  fs::path file_;
};

const std::string kOld = "the old digits\r\n";

TEST_F(InterruptedPrograms, ASignalWhileWritingLeavesTheOldFileAlone) {
  for (const Program& program : kPrograms) {
    for (const support::SignalTo to :
         {support::SignalTo::kCallingThread, support::SignalTo::kProcess}) {
      for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(std::string(program.name) + ", " + sigabbrev_np(sig) +
                     (to == support::SignalTo::kProcess ? " to the process" : " to the writer"));
        std::ofstream(file_, std::ios::binary | std::ios::trunc) << kOld;
        const support::Interruption outcome = run(program, sig, to);
        if (!outcome.traced) GTEST_SKIP() << "the system allows no tracing here";
        EXPECT_TRUE(outcome.reached);
        EXPECT_TRUE(WIFSIGNALED(outcome.status) && WTERMSIG(outcome.status) == sig)
            << outcome.status;
        const std::string found = readAll(file_);
        if (to == support::SignalTo::kProcess) {
          // Handed on by another thread, the signal may reach the writer a few calls later, when
          // the new file has just replaced the old: either whole file is right, nothing between.
          const bool whole = found.starts_with("3.\r\n14159 26535") && found.ends_with("\r\n") &&
                             found.find("the old") == std::string::npos;
          EXPECT_TRUE(found == kOld || whole) << found.substr(0, 40);
        } else {
          EXPECT_EQ(found, kOld);
        }
        EXPECT_EQ(entries(dir_), std::set<std::string>{"pi.txt"});
      }
    }
  }
}

// Started with nohup, a program goes on through SIGHUP and writes the file whole.
TEST_F(InterruptedPrograms, AnIgnoredHangUpLetsTheWriteFinish) {
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.name);
    std::ofstream(file_, std::ios::binary | std::ios::trunc) << kOld;
    const support::Interruption outcome =
        run(program, SIGHUP, support::SignalTo::kCallingThread, true);
    if (!outcome.traced) GTEST_SKIP() << "the system allows no tracing here";
    EXPECT_TRUE(outcome.reached);
    EXPECT_TRUE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 0) << outcome.status;
    const std::string written = readAll(file_);
    EXPECT_EQ(written.substr(0, 16), "3.\r\n14159 26535 ");
    // "3." and 3000 lines of 50 digits and 9 spaces, each line ended by CR LF.
    EXPECT_EQ(written.size(), 4u + 3000u * 61u);
    EXPECT_EQ(entries(dir_), std::set<std::string>{"pi.txt"});
  }
}

}  // namespace
