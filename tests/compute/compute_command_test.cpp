// SPDX-License-Identifier: MIT
#include "compute/compute_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "compute/errors.h"
#include "engine/tuning.h"
#include "output/io_error.h"
#include "output/texts.h"
#include "sixty_places.h"

namespace fs = std::filesystem;

namespace {

// Records what the command asks of the window, in order.
class RecordingHost : public compute::Host {
 public:
  // Busy calls, messages and the view share one list, so a test can compare the whole sequence at
  // once. Progress is kept apart in percents, because the number of reports would make that
  // comparison depend on the length of the run.
  void setBusy(bool busy) override { events.push_back(busy ? "busy on" : "busy off"); }
  void progress(int percent) override {
    // Throws before the percentage is recorded, so percents holds only reports below the
    // threshold. With a threshold of 0 the very first report throws, which makes a run fail after
    // it has started.
    if (failAtProgress && percent >= *failAtProgress) throw std::runtime_error("stopped");
    percents.push_back(percent);
  }
  void plainMessage(const std::string& text) override { events.push_back("message: " + text); }
  // A file name that is set but empty still counts as output to a file; only an unset one sends
  // the digits to the view.
  bool toFile() const override { return file.has_value(); }
  std::string fileName() const override { return file.value_or(""); }
  bool lineBreaks() const override { return breaks; }
  // The lines are copied out as strings because the layout is a parameter and is gone when the
  // call returns.
  void showInView(output::Layout layout) override {
    events.push_back("view");
    for (std::int64_t i = 0; i < layout.lineCount(); ++i) lines.push_back(layout.line(i));
    places = layout.places();
  }

  std::optional<std::string> file;
  bool breaks = true;
  // Unset, the run is never interrupted; set, progress throws from this percentage on.
  std::optional<int> failAtProgress;

  std::vector<std::string> events;
  std::vector<int> percents;
  std::vector<std::string> lines;
  // -1 means that no layout has arrived, since 0 is a valid number of places.
  std::int64_t places = -1;
};

// The window's message for a request it refuses, byte for byte.
const std::string kRequestMessage =
    "Die maximale Nachkommazahl beträgt z.Zt 1 000 000. Es müßen mindestens 2 Ziffern pro Zeile "
    "dargestellt werden.";
const std::string kMessage = "message: " + kRequestMessage;

// One request and its expected outcome. With conversionError null, message chooses between the
// refusal and a run that succeeds.
struct Check {
  const char* name;
  const char* perLine;  // Edit2
  const char* places;   // Edit1
  // Exactly one of: the conversion error's text, the message of the check, or a run.
  const char* conversionError;
  bool message;
};

// clang-format off
const Check kChecks[] = {
    {"digits per line abc: places are not read",      "abc", "xyz",         "'abc' ist kein gültiger Integerwert", false},
    {"digits per line 1, places abc: abc is reported", "1",   "abc",         "'abc' ist kein gültiger Integerwert", false},
    {"places abc",                                     "50",  "abc",         "'abc' ist kein gültiger Integerwert", false},
    {"a trailing blank is no number",                  "50 ", "10",          "'50 ' ist kein gültiger Integerwert", false},
    {"digits per line 1",                              "1",   "200",         nullptr, true},
    {"digits per line 0",                              "0",   "0",           nullptr, true},
    {"digits per line negative",                       "-50", "10",          nullptr, true},
    {"1000001 places",                                 "50",  "1000001",     nullptr, true},
    {"2147483647 places",                              "50",  "2147483647",  nullptr, true},
    {"negative places",                                "50",  "-1",          nullptr, true},
    {"$FFFFFFFF places are -1",                        "50",  "$FFFFFFFF",   nullptr, true},
    {"the least integer as places",                    "50",  "-2147483648", nullptr, true},
    {"2 digits per line and 0 places run",             "2",   "0",           nullptr, false},
    {"leading spaces and hex digits per line run",     " $32", " 12",        nullptr, false},
    {"the largest line length runs",                   "2147483647", "3",    nullptr, false},
};
// clang-format on

TEST(ComputeCommand, ChecksTheRequestInOrder) {
  // State and host are new for each row, so no row can depend on what an earlier one left behind.
  for (const Check& check : kChecks) {
    SCOPED_TRACE(check.name);
    compute::State state;
    RecordingHost host;
    const compute::Request request{check.perLine, check.places, false};
    if (check.conversionError != nullptr) {
      try {
        compute::run(request, state, host);
        // Records the failure without leaving the test, so the remaining rows are still checked.
        ADD_FAILURE() << "no conversion error";
      } catch (const compute::ConversionError& e) {
        // The text shows the order of conversion: for "abc" and "xyz" it names abc, so digits per
        // line are converted first. For "1" and "abc" it is again the conversion that fails, so
        // both fields are converted before either range is checked.
        EXPECT_STREQ(e.what(), check.conversionError);
      }
      // A conversion error reaches the caller as an exception before the host has been told
      // anything, not even that the run is busy.
      EXPECT_TRUE(host.events.empty());
    } else if (check.message) {
      compute::run(request, state, host);
      // A request out of range is answered by the message alone: the run never turns busy and
      // nothing is thrown.
      EXPECT_EQ(host.events, std::vector<std::string>{kMessage});
      EXPECT_TRUE(host.percents.empty());
    } else {
      compute::run(request, state, host);
      // The busy state ends before the layout is handed over, so the order of these three events
      // matters.
      EXPECT_EQ(host.events, (std::vector<std::string>{"busy on", "busy off", "view"}));
    }
  }
}

TEST(ComputeCommand, SixtyPlacesGoToTheViewWithProgress) {
  compute::State state;
  RecordingHost host;
  compute::run({"50", "60", false}, state, host);
  EXPECT_EQ(host.events, (std::vector<std::string>{"busy on", "busy off", "view"}));
  EXPECT_EQ(host.lines,
            (std::vector<std::string>{"3.", sixty_places::kLine1, sixty_places::kLine2}));
  // Must stop the test when empty, because front() and back() on an empty vector are undefined.
  ASSERT_FALSE(host.percents.empty());
  EXPECT_EQ(host.percents.front(), 0);
  EXPECT_EQ(host.percents.back(), 100);
}

TEST(ComputeCommand, ZeroPlacesIsTheLineThreePoint) {
  compute::State state;
  RecordingHost host;
  compute::run({"50", "0", false}, state, host);
  EXPECT_EQ(host.lines, std::vector<std::string>{"3."});
}

TEST(ComputeCommand, NoGroupingMakesTheGroupAsLongAsTheLine) {
  compute::State state;
  // A value different from the line length, so that the change to 40 below can be seen.
  state.GroupSize = 3;
  RecordingHost host;
  compute::run({"40", "45", true}, state, host);
  EXPECT_EQ(state.GroupSize, 40);
  // 45 places at 40 per line give one full line and a rest of 5, with no blank in either.
  EXPECT_EQ(host.lines,
            (std::vector<std::string>{"3.", "1415926535897932384626433832795028841971", "69399"}));
  // It stays until the grouping menu sets it again.
  RecordingHost again;
  // Runs on the same state without asking for ungrouped output. The group size of 40 is still in
  // force and longer than the line of 10, so no blank appears.
  compute::run({"10", "12", false}, state, again);
  EXPECT_EQ(again.lines, (std::vector<std::string>{"3.", "1415926535", "89"}));
}

TEST(ComputeCommand, TheGroupSizeInForceIsUsed) {
  compute::State state;
  state.GroupSize = 3;
  RecordingHost host;
  compute::run({"8", "20", false}, state, host);
  // Groups are counted through the whole number and do not restart on each line. With 8 digits per
  // line and groups of 3, the group 653 is split: 65 ends the first line and 3 begins the second.
  EXPECT_EQ(host.lines, (std::vector<std::string>{"3.", "141 592 65", "3 589 793 2", "38 46"}));
}

TEST(ComputeCommand, AMillionPlacesAreAccepted) {
  compute::State state;
  RecordingHost host;
  compute::run({"50", "1000000", false}, state, host);
  ASSERT_EQ(host.places, 1000000);
  // 1000000 places at 50 per line make 20000 lines, plus the one with "3.". This has to hold
  // before lines[1] and back() are used.
  ASSERT_EQ(host.lines.size(), 20001u);
  EXPECT_EQ(host.lines[1], sixty_places::kLine1);
  // The last decimals of the first million.
  EXPECT_TRUE(host.lines.back().ends_with("57794 58151")) << host.lines.back();
}

// The command line accepts more places than the window; the message names the limit in force, and
// for the window's own limit it is the window's text byte for byte.
TEST(ComputeCommand, TheLimitOfPlacesIsARunOption) {
  // Ties the text built from the limit to the literal above; the limit is written with a blank
  // between groups of three digits.
  EXPECT_EQ(output::requestRefusedText(engine::MaxPlaces), kRequestMessage);
  EXPECT_EQ(output::requestRefusedText(1'000'000'000),
            "Die maximale Nachkommazahl beträgt z.Zt 1 000 000 000. Es müßen mindestens 2 "
            "Ziffern pro Zeile dargestellt werden.");
  // The limit is inclusive: with 100, a request for 100 places runs and one for 101 is refused.
  struct Row {
    std::int32_t limit;
    const char* places;
    const char* message;  // nullptr: the run goes ahead
  };
  const Row rows[] = {
      {100, "100", nullptr},
      {100, "101",
       "Die maximale Nachkommazahl beträgt z.Zt 100. Es müßen mindestens 2 Ziffern "
       "pro Zeile dargestellt werden."},
      {1000, "-1",
       "Die maximale Nachkommazahl beträgt z.Zt 1 000. Es müßen mindestens 2 Ziffern "
       "pro Zeile dargestellt werden."},
      {engine::MaxPlaces + 1, "1000001", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.places) + " places at most " + std::to_string(row.limit));
    compute::State state;
    RecordingHost host;
    compute::RunOptions options;
    // Replaces the default limit for this run only, which is how 1000001 places can go ahead in
    // the last row.
    options.maxPlaces = row.limit;
    compute::run({"50", row.places, false}, state, host, options);
    if (row.message != nullptr) {
      EXPECT_EQ(host.events, std::vector<std::string>{std::string("message: ") + row.message});
    } else {
      EXPECT_EQ(host.events, (std::vector<std::string>{"busy on", "busy off", "view"}));
      EXPECT_EQ(std::to_string(host.places), row.places);
    }
  }
}

// The command line checks the estimates of a run's memory and address space before it starts;
// on the default threads a run takes fewer when that makes it fit. Sizes from the point where
// threads count; the figures from the estimates, so that the rows hold whatever their fit.
TEST(ComputeCommand, ARunThatWouldNotFitIsRefusedBeforeItStarts) {
  // The refusal text expected further down spells this figure out as 50 000, so that literal has
  // to change along with the constant.
  const std::int32_t places = engine::detail::tuning::kThreadedPlaces;
  const std::uint64_t onOne = engine::estimatedPeakBytes(places, 1);
  const auto space = [&](unsigned n) { return engine::estimatedAddressSpace(places, n, false); };
  // 0 asks for the default number of threads. The result may be below 4 or even 2, so the expected
  // counts are capped by it.
  const unsigned all = engine::threadsFor(places, 0);
  const unsigned two = std::min(2u, all);
  // The rows need this difference: if four threads took no more memory than one, room for one
  // would not rule out four.
  ASSERT_GT(engine::estimatedPeakBytes(places, 4), onOne);
  // 0 is free as a marker here because a run that goes ahead has at least one thread. In the asked
  // field 0 means the default threads instead.
  constexpr unsigned kRefused = 0;
  struct Row {
    const char* name;
    unsigned asked;
    // An unset limit is not checked. When both are set the tighter one decides: address space for
    // two and memory for one give one thread.
    std::optional<std::uint64_t> memory;
    std::optional<std::uint64_t> addressSpace;
    unsigned threads;  // kRefused: refused
  };
  const Row rows[] = {
      {"not checked", 4, std::nullopt, std::nullopt, std::min(4u, all)},
      {"room for four threads", 4, engine::estimatedPeakBytes(places, 4), space(4),
       std::min(4u, all)},
      {"four threads asked for, memory for one", 4, onOne, std::nullopt, kRefused},
      {"four threads asked for, address space for one", 4, std::nullopt, space(1), kRefused},
      {"the default threads, memory for one", 0, onOne, std::nullopt, 1},
      {"the default threads, address space for two", 0, std::nullopt, space(2), two},
      {"the default threads, address space for two and memory for one", 0, onOne, space(2), 1},
      {"memory for none", 0, onOne - 1, std::nullopt, kRefused},
      {"address space for none", 0, std::nullopt, space(1) - 1, kRefused},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    compute::RunOptions options;
    options.maxPlaces = places;
    options.threads = row.asked;
    options.room = {row.memory, row.addressSpace};
    if (row.threads == kRefused) {
      // A number of threads asked for explicitly is not lowered: four with room for one is
      // refused, while the default falls back to one. One byte less than a single thread needs is
      // refused in either case.
      EXPECT_THROW(compute::threadsThatFit(places, options), compute::MemoryShortage);
      compute::State state;
      RecordingHost host;
      EXPECT_THROW(compute::run({"50", std::to_string(places), false}, state, host, options),
                   compute::MemoryShortage);
      // The refusal comes before the busy state is set, so the host sees no event at all.
      EXPECT_TRUE(host.events.empty());
    } else {
      EXPECT_EQ(compute::threadsThatFit(places, options), row.threads);
    }
  }
  // A run that fits runs.
  {
    compute::RunOptions options;
    options.maxPlaces = places;
    // Room for exactly one thread and not a byte more: the estimates may equal the limits.
    options.room = {onOne, space(1)};
    compute::State state;
    RecordingHost host;
    compute::run({"50", std::to_string(places), false}, state, host, options);
    // The host's places are set only by showInView, so this also shows that the digits arrived.
    EXPECT_EQ(host.places, places);
  }
  // A verified run's second formula starts threads of its own.
  {
    engine::Verification verification;
    compute::RunOptions options;
    options.threads = two;
    options.room.addressSpace = space(two);
    EXPECT_EQ(compute::threadsThatFit(places, options), two);
    // Threads and room stay as they were when the run fitted; asking for verification alone makes
    // it too large.
    options.verification = &verification;
    if (two > 1) {
      EXPECT_THROW(compute::threadsThatFit(places, options), compute::MemoryShortage);
    }
  }
  // The refusal names the figures of the limit that does not hold.
  struct Refusal {
    const char* name;
    engine::MemoryRoom room;
    std::uint64_t needed;
  };
  // 3 << 20 bytes are the 3 MiB named in the text, too little for even one thread.
  const Refusal refusals[] = {
      {"memory", {3 << 20, std::nullopt}, onOne},
      {"address space", {std::nullopt, 3 << 20}, space(1)},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    compute::RunOptions options;
    // Fixes the count named in the text and makes the one-thread estimate the figure needed.
    options.threads = 1;
    options.room = refusal.room;
    try {
      compute::threadsThatFit(places, options);
      ADD_FAILURE() << "not refused";
    } catch (const compute::MemoryShortage& e) {
      EXPECT_EQ(std::string(e.what()),
                "Zu wenig Arbeitsspeicher: 50 000 Stellen brauchen auf 1 Thread etwa " +
                    output::byteText(refusal.needed) + ", verfügbar sind 3 MiB");
    }
  }
  EXPECT_EQ(output::byteText(850u << 20), "850 MiB");
  // 63 times 2^29 bytes is 31.5 times 2^30, shown with a decimal comma. The 64-bit type is needed
  // because the shift would overflow an int.
  EXPECT_EQ(output::byteText(std::uint64_t{63} << 29), "31,5 GiB");
}

TEST(ComputeCommand, TheHourglassGoesAwayWhenTheRunFails) {
  compute::State state;
  RecordingHost host;
  host.failAtProgress = 0;
  // The macro also accepts derived types; the next test catches the same failure as
  // compute::InternalError.
  EXPECT_THROW(compute::run({"50", "100", false}, state, host), std::runtime_error);
  EXPECT_EQ(host.events, (std::vector<std::string>{"busy on", "busy off"}));
}

// An error inside, with its English text, reaches the error box as a German sentence; the
// program's own errors keep their texts (the tests of each above).
TEST(ComputeCommand, AnInternalErrorReadsInGerman) {
  compute::State state;
  RecordingHost host;
  host.failAtProgress = 0;
  try {
    compute::run({"50", "100", false}, state, host);
    ADD_FAILURE() << "no error";
  } catch (const compute::InternalError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Interner Fehler: die Berechnung wurde abgebrochen, es wurde nichts ausgegeben");
    // The sentence for the user hides the cause, while detail() keeps the text that the host's
    // progress threw.
    EXPECT_EQ(e.detail(), "stopped");
  }
}

// The digits go on to the output instead of staying in the state as a second copy; the rest is
// stored only once they are there.
TEST(ComputeCommand, AFailedRunLeavesTheStateOfTheLastOne) {
  compute::State state;
  RecordingHost first;
  // Ungrouped output sets the group size to the line length of 10; the failing run below would
  // have made it 20.
  compute::run({"10", "30", true}, state, first);
  EXPECT_EQ(first.places, 30);
  EXPECT_EQ(state.Places, 30);
  EXPECT_EQ(state.GroupSize, 10);
  EXPECT_TRUE(state.SumDigits.empty());

  RecordingHost failing;
  failing.failAtProgress = 0;
  EXPECT_THROW(compute::run({"20", "100", true}, state, failing), std::runtime_error);
  EXPECT_EQ(state.Places, 30);
  EXPECT_EQ(state.GroupSize, 10);
}

TEST(ComputeCommand, ASecondRunGivesItsOwnDigits) {
  compute::State state;
  RecordingHost first;
  compute::run({"10", "30", false}, state, first);
  RecordingHost second;
  // Digits left over from the first run's 30 places would show up here as a longer last line.
  compute::run({"10", "12", false}, state, second);
  EXPECT_EQ(second.lines, (std::vector<std::string>{"3.", "14159 26535", "89"}));
}

// Gives each test an empty folder of its own and removes it with its contents afterwards.
class ComputeToFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, not a pointer to a literal, because mkdtemp replaces the six X in place.
    char pattern[] = "/tmp/pi-compute-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string read(const fs::path& path) {
    // Binary mode keeps line ends as written. A file that cannot be opened reads as an empty
    // string, so a missing file shows up as a mismatch.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  fs::path dir_;
};

TEST_F(ComputeToFile, WritesTheFileAndLeavesTheViewAlone) {
  compute::State state;
  RecordingHost host;
  host.file = (dir_ / "pi.txt").string();
  host.breaks = false;
  compute::run({"50", "60", false}, state, host);
  EXPECT_EQ(host.events, (std::vector<std::string>{"busy on", "busy off"}));
  EXPECT_EQ(read(dir_ / "pi.txt"), sixty_places::kFileWithoutBreaks);
}

TEST_F(ComputeToFile, AFolderThatDoesNotExistIsAnInvalidName) {
  compute::State state;
  RecordingHost host;
  host.file = (dir_ / "nope" / "pi.txt").string();
  try {
    compute::run({"50", "60", false}, state, host);
    FAIL() << "no error";
  } catch (const output::IoError& e) {
    EXPECT_EQ(compute::standardErrorText(e.what()), "Ungültiger Dateiname.");
  }
  // The failed run leaves nothing behind and does not create the absent folder either.
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(ComputeToFile, AnEmptyNameIsError105) {
  compute::State state;
  RecordingHost host;
  // Set but empty, so the run still goes to a file; left unset, the digits would go to the view
  // and no error would arise.
  host.file = "";
  try {
    compute::run({"50", "60", false}, state, host);
    FAIL() << "no error";
  } catch (const output::IoError& e) {
    EXPECT_EQ(e.code(), 105);
    EXPECT_STREQ(e.what(), "E/A-Fehler 105");
  }
}

}  // namespace
