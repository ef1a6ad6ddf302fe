// SPDX-License-Identifier: MIT
#pragma once

// What the user reads, worded once: the window, the command line and the compute command take
// their sentences and their way of writing numbers from here, so that both programs say the same
// thing the same way. The engine, below every other layer, words its own few errors; the reasons
// of file errors stand with their numbers in io_error.h.

#include <cstdint>
#include <string>
#include <string_view>

namespace output {

// Numbers as the program writes them.

// In groups of three digits divided by spaces: "1 000 000", "12 345", "762".
std::string groupThousands(std::int64_t n);
// With `decimals` places after a decimal comma: "31,5", "9,125".
std::string decimalText(double value, int decimals);
// A count of bytes as people read it: "850 MiB", "31,5 GiB".
std::string byteText(std::uint64_t bytes);

// Sentences.

// A run that found no memory for its numbers.
inline constexpr std::string_view kOutOfMemoryText = "Zu wenig Arbeitsspeicher";
// A run refused before it started, because it would need more memory than is available.
std::string memoryShortageText(std::int64_t places, unsigned threads, std::uint64_t needed,
                               std::uint64_t available);
// The window's message for a request it refuses, for that largest number of places.
std::string requestRefusedText(std::int32_t maxPlaces);
// A field text that is no integer: "'<text>' ist kein gültiger Integerwert".
std::string noIntegerText(std::string_view fieldText);
// The two errors of a floating-point division, as the window has always named them.
inline constexpr std::string_view kInvalidFloatOperationText = "Ungültige Gleitkommaoperation";
inline constexpr std::string_view kFloatDivisionByZeroText = "Gleitkommadivision durch Null";
// A fault of the program itself (a broken internal rule), which no input should cause.
inline constexpr std::string_view kInternalErrorText =
    "Interner Fehler: die Berechnung wurde abgebrochen, es wurde nichts ausgegeben";
// How long a digit string a search takes: "1 bis 100 Ziffern".
std::string searchLengthText();

}  // namespace output
