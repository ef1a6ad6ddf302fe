// SPDX-License-Identifier: MIT
// Ctrl-C, SIGTERM and SIGHUP while a file is being written: the program ends as the signal says,
// and the folder holds the old file, whole, and nothing else. Each write runs in a child that is
// stopped at an exact point of it (see interrupt_at_call.h).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <thread>

#include "interrupt_at_call.h"
#include "output/file_output.h"
#include "output/io_error.h"
#include "output/layout.h"
#include "sixty_places.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

const std::string kOld(10000, 'x');

// Larger than the old file, so that a write in place has grown it when it is stopped.
const output::Layout& large() {
  static const output::Layout layout = [] {
    std::string digits = "3";
    for (int i = 0; i < 200000; ++i) digits += static_cast<char>('0' + (i * 7 + 1) % 10);
    return output::Layout(digits, 50, 5);
  }();
  return layout;
}

// Smaller than the old file, so that a write in place must cut it at the end.
const output::Layout& small() {
  static const output::Layout layout(sixty_places::kDigits, 50, 5);
  return layout;
}

using support::readAll;

using support::entries;

std::string bytesOf(const output::Layout& layout) {
  std::string bytes;
  for (std::int64_t i = 0; i < layout.lineCount(); ++i) bytes += layout.line(i) + "\r\n";
  return bytes;
}

// What a file holds, in a few words for a failure's message.
std::string whatIsIn(const fs::path& file, const output::Layout& layout) {
  const std::string bytes = readAll(file);
  if (bytes == kOld) return "the old contents";
  if (bytes == bytesOf(layout)) return "the new contents";
  return std::to_string(bytes.size()) + " other bytes, starting \"" + bytes.substr(0, 16) + "\"";
}

class InterruptedWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pi-interrupted-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    file_ = dir_ / "pi.txt";
    std::ofstream(file_, std::ios::binary) << kOld;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes `layout` to the file in a child and sends sig as the child enters `call` on a file of
  // the folder (the temporary, or the file itself when it is written in place).
  support::Interruption writeInterrupted(const output::Layout& layout, long call, int sig,
                                         const std::function<void()>& before = {},
                                         support::SignalTo to = support::SignalTo::kCallingThread) {
    const std::string prefix = dir_.string() + "/";
    return support::interruptAtCall(
        [&] {
          // A test started in the background or under nohup inherits some of them ignored.
          for (int each : {SIGINT, SIGTERM, SIGHUP}) signal(each, SIG_DFL);
          if (before) before();
          try {
            output::writeFile(file_, layout, true);
          } catch (const output::IoError& e) {
            return e.code();
          }
          return 0;
        },
        call, [&](const std::string& path) { return path.rfind(prefix, 0) == 0; }, sig, to);
  }

  fs::path dir_;
  fs::path file_;
};

struct Moment {
  const char* name;
  bool inPlace;  // a second name makes the write go in place
  const output::Layout& (*layout)();
  long call;        // the call at whose start the signal comes
  bool newIsWhole;  // the new contents were complete: the file keeps them
};

const Moment kMoments[] = {
    {"the temporary is complete, not yet renamed", false, large, SYS_fsync, false},
    {"in place, the file grown by the new contents", true, large, SYS_fsync, false},
    {"in place, the new contents written, the old tail not yet cut", true, small, SYS_fsync, false},
    {"in place, while the old tail is cut", true, small, SYS_ftruncate, true},
};

// A thread that only waits, as the engine's workers do between runs.
void startIdleThread() {
  std::thread([] {
    for (;;) pause();
  }).detach();
}

// The signal goes to the writing thread, or to the process, where another thread takes it: the
// one that cannot put the file back itself.
TEST_F(InterruptedWrite, TheSignalEndsTheProgramAndTheFileIsWhole) {
  for (const Moment& moment : kMoments) {
    for (const support::SignalTo to :
         {support::SignalTo::kCallingThread, support::SignalTo::kProcess}) {
      for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(std::string(moment.name) + ", " + sigabbrev_np(sig) +
                     (to == support::SignalTo::kProcess ? " to the process" : " to the writer"));
        std::ofstream(file_, std::ios::binary | std::ios::trunc) << kOld;
        if (moment.inPlace) fs::create_hard_link(file_, dir_ / "second.txt");
        const support::Interruption run =
            writeInterrupted(moment.layout(), moment.call, sig, startIdleThread, to);
        if (!run.traced) GTEST_SKIP() << "the system allows no tracing here";
        EXPECT_TRUE(run.reached);
        EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == sig) << run.status;
        const std::string found = whatIsIn(file_, moment.layout());
        if (to == support::SignalTo::kProcess && !moment.newIsWhole) {
          // Handed on by another thread, the signal may reach the writer a few calls later, when
          // its new contents are already complete: either whole file is right, nothing between.
          EXPECT_TRUE(found == "the old contents" || found == "the new contents") << found;
        } else {
          EXPECT_EQ(found, moment.newIsWhole ? "the new contents" : "the old contents");
        }
        const std::set<std::string> expected = moment.inPlace
                                                   ? std::set<std::string>{"pi.txt", "second.txt"}
                                                   : std::set<std::string>{"pi.txt"};
        EXPECT_EQ(entries(dir_), expected);
        fs::remove(dir_ / "second.txt");
      }
    }
  }
}

// Started with nohup, the program ignores SIGHUP: it must still ignore it while writing, and the
// write completes.
TEST_F(InterruptedWrite, AnIgnoredSignalStaysIgnored) {
  const support::Interruption run =
      writeInterrupted(large(), SYS_fsync, SIGHUP, [] { signal(SIGHUP, SIG_IGN); });
  if (!run.traced) GTEST_SKIP() << "the system allows no tracing here";
  EXPECT_TRUE(run.reached);
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
  EXPECT_EQ(whatIsIn(file_, large()), "the new contents");
  EXPECT_EQ(entries(dir_), std::set<std::string>{"pi.txt"});
}

volatile sig_atomic_t termsSeen = 0;
extern "C" void countTerm(int) { termsSeen = termsSeen + 1; }

// A program with a handler of its own gets the signal, and since it goes on, so does the write.
TEST_F(InterruptedWrite, AProgramsOwnHandlerGetsTheSignalAndTheWriteGoesOn) {
  const support::Interruption run = support::interruptAtCall(
      [&] {
        signal(SIGTERM, countTerm);
        try {
          output::writeFile(file_, large(), true);
        } catch (const output::IoError& e) {
          return e.code();
        }
        // The program's own handler is back once the write is done.
        struct sigaction now {};
        sigaction(SIGTERM, nullptr, &now);
        if (now.sa_handler != countTerm) return 200;
        return termsSeen == 1 ? 0 : 201;
      },
      SYS_fsync, [&](const std::string& path) { return path.rfind(dir_.string() + "/", 0) == 0; },
      SIGTERM);
  if (!run.traced) GTEST_SKIP() << "the system allows no tracing here";
  EXPECT_TRUE(run.reached);
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
  EXPECT_EQ(whatIsIn(file_, large()), "the new contents");
  EXPECT_EQ(entries(dir_), std::set<std::string>{"pi.txt"});
}

}  // namespace
