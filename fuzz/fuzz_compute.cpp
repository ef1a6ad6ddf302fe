// SPDX-License-Identifier: MIT
// Runs the whole compute command on random requests with a recording host and checks what any
// request must give: no crash, the busy cursor set and reset once around the series, the
// message only where the check fails, and output that matches the request.
//
// Input: a flag byte, a group size byte, the digits-per-line text, the places text. Requests
// above the reference's length but within the limit are skipped so that every run stays fast.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "compute/compute_command.h"
#include "compute/errors.h"
#include "fuzz/input.h"
#include "fuzz/models.h"
#include "fuzz/pi_reference.h"
#include "output/io_error.h"
#include "output/texts.h"

namespace {

namespace fs = std::filesystem;

// The model expects a refusal from 1,000,001 places on, and one message with it.
constexpr std::int32_t kMaxPlaces = 1'000'000;
// sizeof counts the closing NUL, hence the minus 1. This works only while kPiDecimals is an array:
// of a pointer, sizeof would give the pointer's own size.
constexpr std::int32_t kReferencePlaces = sizeof fuzzref::kPiDecimals - 1;

std::string describe;  // the request, for the failure report

// Aborting, rather than returning or throwing, is what makes libFuzzer report the input as a crash
// and save it.
[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "compute command: %s\n  request: %s\n", what.c_str(), describe.c_str());
  std::abort();
}

// The text for `what` is built before the call even when ok holds, so callers must form it from
// values valid on the passing path too, hence value_or() on empty optionals.
void check(bool ok, const std::string& what) {
  if (!ok) fail(what);
}

// The first three fields are the answers the host gives; the rest record what the command did, for
// the checks after the run.
struct RecordingHost : compute::Host {
  bool toFileChoice = false;
  std::string name;
  bool breaks = true;

  int busyDepth = 0;
  int busyOn = 0;
  int busyOff = 0;
  bool outputReadDuringBusy = false;
  bool outputDuringBusy = false;
  std::vector<int> progressValues;
  int progressOutsideBusy = 0;
  std::vector<std::string> messages;
  std::optional<output::Layout> shown;
  int viewCalls = 0;

  void setBusy(bool busy) override {
    if (busy) {
      ++busyOn;
      ++busyDepth;
    } else {
      ++busyOff;
      --busyDepth;
    }
  }
  void progress(int percent) override {
    // Exactly 1 is asked for, so a report under a doubly set cursor counts as wrong too.
    if (busyDepth != 1) ++progressOutsideBusy;
    progressValues.push_back(percent);
  }
  void plainMessage(const std::string& text) override { messages.push_back(text); }
  bool toFile() const override { return noteRead(toFileChoice); }
  std::string fileName() const override { return noteRead(name); }
  bool lineBreaks() const override { return noteRead(breaks); }
  void showInView(output::Layout layout) override {
    if (busyDepth != 0) outputDuringBusy = true;
    ++viewCalls;
    shown.emplace(std::move(layout));
  }

 private:
  // The getters are const in the interface, so noting an early read has to cast that away; this is
  // allowed because the host under test is itself not a const object.
  template <typename T>
  const T& noteRead(const T& value) const {
    if (busyDepth != 0) const_cast<RecordingHost*>(this)->outputReadDuringBusy = true;
    return value;
  }
};

// A folder of this process's own for the output files, removed when the fuzzer ends.
const fs::path& scratchDir() {
  // The process id keeps fuzzers running side by side out of each other's folder. The destructor
  // runs at a normal exit only: after fail() aborts, the folder stays.
  struct Scratch {
    fs::path dir = fs::temp_directory_path() / ("pi-fuzz-compute-" + std::to_string(getpid()));
    Scratch() { fs::create_directories(dir); }
    ~Scratch() {
      // The overload with an error code does not throw for a failed removal, which in a destructor
      // would end the process.
      std::error_code ignored;
      fs::remove_all(dir, ignored);
    }
  };
  static const Scratch scratch;
  return scratch.dir;
}

// Binary mode keeps line ends as written. A file that cannot be opened reads as an empty string.
std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string shown(const std::string& text) {
  std::ostringstream out;
  out << '"';
  // With a signed char, bytes from 0x80 on would turn negative and print as ffffff80 instead of
  // 80. A newline comes out as \x0a.
  for (unsigned char ch : text) {
    if (ch >= 0x20 && ch < 0x7f && ch != '"' && ch != '\\') {
      out << ch;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", ch);
      out << hex;
    }
  }
  out << '"';
  return out.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One state for the whole process, as the window keeps one: runs must not disturb each other.
  static compute::State state;

  fuzzinput::Reader in(data, size);
  const std::uint8_t flags = in.byte();
  const std::uint8_t groupChoice = in.byte();
  compute::Request request;
  // Bit 0 is the grouping choice, bit 1 the file output, bit 2 the line breaks, and the bits
  // above, modulo 3, the kind of name. Flags 10 ask for file output without breaks into the
  // missing folder.
  request.noGrouping = (flags & 1) != 0;
  request.perLineText = in.text(24);
  request.placesText = in.text(24);

  RecordingHost host;
  host.toFileChoice = (flags & 2) != 0;
  host.breaks = (flags & 4) != 0;
  const int nameKind = (flags >> 3) % 3;  // 0 a writable file, 1 in a missing folder, 2 empty
  const fs::path target = scratchDir() / "pi.txt";
  // A file left by an earlier input would spoil the later checks that the target does not exist or
  // the folder is empty.
  fs::remove(target);
  if (nameKind == 0) host.name = target.string();
  if (nameKind == 1) host.name = (scratchDir() / "missing" / "pi.txt").string();

  // The usual sizes 5 and 3 get a quarter of the byte values each; the rest spread from 1 (byte
  // 194) to 96 (byte 95), never 0.
  const std::int32_t groupBefore = groupChoice % 4 == 0   ? 5
                                   : groupChoice % 4 == 1 ? 3
                                                          : 1 + groupChoice % 97;
  state.GroupSize = groupBefore;

  describe = "per line " + shown(request.perLineText) + ", places " + shown(request.placesText) +
             ", flags " + std::to_string(flags) + ", group " + std::to_string(groupBefore);

  // What the request must give, by the model.
  const std::optional<std::int32_t> perLine = fuzzmodel::parseInt(request.perLineText);
  // Places are parsed only once the line length is valid, so the first bad text is the one the
  // error must name.
  const std::optional<std::int32_t> places =
      perLine ? fuzzmodel::parseInt(request.placesText) : std::nullopt;
  const bool conversionFails = !perLine || !places;
  const bool checkFails = !conversionFails && (*perLine < 2 || *places < 0 || *places > kMaxPlaces);
  // Returning -1 keeps the input out of libFuzzer's corpus. It also bounds the prefix taken from
  // the reference below.
  if (!conversionFails && !checkFails && *places > kReferencePlaces) return -1;  // too slow
  const bool runs = !conversionFails && !checkFails;
  const bool fileFails = runs && host.toFileChoice && nameKind != 0;

  std::optional<std::string> conversionText;
  std::optional<int> ioCode;
  try {
    compute::run(request, state, host);
  } catch (const compute::ConversionError& error) {
    // The text is copied because the exception ends with its handler.
    conversionText = error.what();
  } catch (const output::IoError& error) {
    ioCode = error.code();
  } catch (const std::exception& error) {
    fail(std::string("unexpected exception: ") + error.what());
  } catch (...) {
    fail("unexpected exception of unknown type");
  }

  check(host.busyDepth == 0, "busy cursor left set");
  check(host.busyOn == host.busyOff, "busy on/off unbalanced");
  check(host.busyOn == (runs ? 1 : 0), "busy set " + std::to_string(host.busyOn) + " times");
  check(host.progressOutsideBusy == 0, "progress reported without the busy cursor");
  check(!host.outputReadDuringBusy, "output choices read before the computation ended");
  check(!host.outputDuringBusy, "output made with the busy cursor set");

  if (conversionFails) {
    const std::string& bad = !perLine ? request.perLineText : request.placesText;
    // what() is a C string: of a text with a NUL byte only the part before it can show.
    const std::string want = ("'" + bad + "' ist kein gültiger Integerwert").c_str();
    // An empty optional never equals a string, so a missing exception fails here as well.
    check(conversionText == want,
          "conversion error expected for " + shown(bad) + ", got " +
              (conversionText ? shown(*conversionText) : std::string("none")));
  } else {
    check(!conversionText, "conversion error " + shown(conversionText.value_or("")));
  }

  check(host.messages.size() == (checkFails ? 1u : 0u),
        std::to_string(host.messages.size()) + " messages");
  if (checkFails)
    check(host.messages[0] == output::requestRefusedText(engine::MaxPlaces), "wrong message text");

  // Only a request that runs may change the group size: without grouping, 50 per line turns 5 into
  // 50, while a refused one leaves 5.
  const std::int32_t groupAfter = runs && request.noGrouping ? *perLine : groupBefore;
  check(state.GroupSize == groupAfter, "GroupSize " + std::to_string(state.GroupSize) +
                                           ", expected " + std::to_string(groupAfter));

  if (!runs) {
    check(host.viewCalls == 0 && !ioCode && !host.progressValues.size(), "output without a run");
    return 0;
  }

  const std::vector<int>& p = host.progressValues;
  check(!p.empty() && p.front() == 0 && p.back() == 100, "progress does not run from 0 to 100");
  // Strictly rising means that a repeated percentage fails too.
  for (std::size_t i = 1; i < p.size(); ++i) {
    check(p[i] > p[i - 1] && p[i] <= 100, "progress not rising through 0..100");
  }

  // For zero places this is empty, and the layout must hold just "3".
  const std::string decimals(fuzzref::kPiDecimals, static_cast<std::size_t>(*places));
  if (!host.toFileChoice) {
    check(host.viewCalls == 1 && !ioCode, "view not filled exactly once");
    const output::Layout& layout = *host.shown;
    check(layout.digits() == "3" + decimals, "wrong digits");
    check(layout.perLine() == *perLine && layout.groupSize() == groupAfter,
          "layout with wrong line or group size");
    check(!fs::exists(target), "file written for the view");
    return 0;
  }

  check(host.viewCalls == 0, "view filled for file output");
  if (fileFails) {
    const int want = nameKind == 1 ? 3 : 105;
    check(ioCode == want,
          "I/O error " + std::to_string(ioCode.value_or(0)) + ", expected " + std::to_string(want));
    // The target was removed before the run, so anything found here comes from this run.
    check(fs::is_empty(scratchDir()), "file left behind after a failed output");
    return 0;
  }
  check(!ioCode, "I/O error " + std::to_string(ioCode.value_or(0)));
  const std::string expected =
      fuzzmodel::fileBytes(fuzzmodel::layoutLines(decimals, *perLine, groupAfter), host.breaks);
  check(readAll(target) == expected, "file bytes differ from the layout rule");
  // The finished file goes first, so that whatever remains is a leftover of the writing.
  fs::remove(target);
  check(fs::is_empty(scratchDir()), "temporary file left behind");
  return 0;
}
