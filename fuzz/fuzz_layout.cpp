// SPDX-License-Identifier: MIT
// Holds the layout and the file bytes against the naive model of the layout rule.
//
// Input: 2 bytes places, 8 bytes digits per line, 8 bytes group size, 1 byte line mode. The
// places stay small (the rule is positional, so small sizes show every fault); the line and group
// sizes range over all valid 64-bit values so that overflow in index arithmetic shows up too.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/input.h"
#include "fuzz/models.h"
#include "fuzz/pi_reference.h"
#include "output/file_output.h"
#include "output/io_error.h"
#include "output/layout.h"

namespace {

[[noreturn]] void mismatch(std::int64_t places, std::int64_t perLine, std::int64_t groupSize,
                           bool lineBreaks, const std::string& what) {
  std::fprintf(stderr, "layout mismatch: places %lld, per line %lld, group %lld, breaks %d: %s\n",
               static_cast<long long>(places), static_cast<long long>(perLine),
               static_cast<long long>(groupSize), lineBreaks ? 1 : 0, what.c_str());
  std::abort();
}

std::string streamBytes(const output::Layout& layout, bool lineBreaks) {
  char* buffer = nullptr;
  std::size_t length = 0;
  std::FILE* stream = open_memstream(&buffer, &length);
  if (stream == nullptr) std::abort();
  output::writeStream(stream, layout, lineBreaks);
  std::fclose(stream);
  std::string bytes(buffer, length);
  std::free(buffer);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzinput::Reader in(data, size);
  const std::int64_t maxPlaces = static_cast<std::int64_t>(sizeof fuzzref::kPiDecimals) - 1;
  const std::int64_t places = in.u16() % (maxPlaces + 1);
  const std::int64_t perLine = in.sizeAtLeast(2);
  const std::int64_t groupSize = in.sizeAtLeast(1);
  const bool lineBreaks = (in.byte() & 1) != 0;

  std::string decimals(fuzzref::kPiDecimals, static_cast<std::size_t>(places));
  std::vector<std::string> expected = fuzzmodel::layoutLines(decimals, perLine, groupSize);

  output::Layout layout("3" + decimals, perLine, groupSize);
  auto fail = [&](const std::string& what) {
    mismatch(places, perLine, groupSize, lineBreaks, what);
  };
  if (layout.places() != places) fail("places() " + std::to_string(layout.places()));
  if (layout.perLine() != perLine) fail("perLine()");
  if (layout.groupSize() != groupSize) fail("groupSize()");
  if (layout.digits() != "3" + decimals) fail("digits()");
  if (layout.lineCount() != static_cast<std::int64_t>(expected.size())) {
    fail("lineCount() " + std::to_string(layout.lineCount()) + ", model " +
         std::to_string(expected.size()));
  }
  for (std::int64_t i = 0; i < layout.lineCount(); ++i) {
    const std::string& want = expected[static_cast<std::size_t>(i)];
    std::string got = layout.line(i);
    if (got != want) fail("line " + std::to_string(i) + " \"" + got + "\", model \"" + want + "\"");
    if (layout.lineLength(i) != static_cast<std::int64_t>(want.size())) {
      fail("lineLength(" + std::to_string(i) + ") " + std::to_string(layout.lineLength(i)));
    }
    std::string appended = "x";
    layout.appendLine(i, appended);
    if (appended != "x" + want) fail("appendLine(" + std::to_string(i) + ") \"" + appended + "\"");
    // The run of digits or the space at each column, as a reader of the line sees it.
    for (std::size_t column = 0; column < want.size(); ++column) {
      const bool space = want[column] == ' ';
      std::size_t begin = column;
      while (begin > 0 && (want[begin - 1] == ' ') == space) --begin;
      std::size_t end = column + 1;
      while (end < want.size() && (want[end] == ' ') == space) ++end;
      const output::Layout::Span group = layout.groupAt(i, static_cast<std::int64_t>(column));
      if (group.begin != static_cast<std::int64_t>(begin) ||
          group.end != static_cast<std::int64_t>(end)) {
        fail("groupAt(" + std::to_string(i) + ", " + std::to_string(column) + ")");
      }
    }
  }

  // Where each line starts in the text of CR LF lines, and the widest line.
  std::int64_t offset = 0;
  std::size_t widest = 0;
  for (std::size_t i = 0; i <= expected.size(); ++i) {
    const auto line = static_cast<std::int64_t>(i);
    if (layout.lineOffset(line, 2) != offset) fail("lineOffset(" + std::to_string(i) + ", 2)");
    if (i == expected.size()) break;
    if (layout.lineAtOffset(offset, 2) != line) fail("lineAtOffset at line " + std::to_string(i));
    offset += static_cast<std::int64_t>(expected[i].size()) + 2;
    if (layout.lineAtOffset(offset - 1, 2) != line)
      fail("lineAtOffset at end " + std::to_string(i));
    widest = std::max(widest, expected[i].size());
  }
  if (layout.widestLine() != static_cast<std::int64_t>(widest)) fail("widestLine()");

  std::string bytes;
  try {
    bytes = streamBytes(layout, lineBreaks);
  } catch (const output::IoError& error) {
    fail(std::string("writeStream to memory failed: ") + error.what());
  }
  if (bytes != fuzzmodel::fileBytes(expected, lineBreaks)) fail("file bytes \"" + bytes + "\"");
  return 0;
}
