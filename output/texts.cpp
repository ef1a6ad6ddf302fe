// SPDX-License-Identifier: MIT
#include "output/texts.h"

#include <cstdio>

#include "output/explore.h"

namespace output {

// Builds the German sentences and number forms that the user reads. The sentence functions insert
// their values into fixed wording: counts of places go through groupThousands, and memory sizes
// through byteText, which picks a unit and leaves the rounding to decimalText. Each call returns a
// new string and keeps no state.
std::string groupThousands(std::int64_t n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A space goes where a multiple of three digits remains: 1234567 gets one at i = 1 and i = 4,
    // giving "1 234 567".
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ' ';
    out += digits[i];
  }
  return n < 0 ? "-" + out : out;
}

std::string decimalText(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  std::string out = text;
  // Whatever the locale: German writes a decimal comma.
  if (const auto point = out.find('.'); point != std::string::npos) out[point] = ',';
  return out;
}

std::string byteText(std::uint64_t bytes) {
  constexpr double kMiB = 1 << 20;
  constexpr double kGiB = 1 << 30;
  const auto value = static_cast<double>(bytes);
  // 1536 MiB is past the limit and becomes "1,5 GiB"; 850 MiB stays in whole MiB.
  if (value < kGiB) return decimalText(value / kMiB, 0) + " MiB";
  return decimalText(value / kGiB, 1) + " GiB";
}

std::string memoryShortageText(std::int64_t places, unsigned threads, std::uint64_t needed,
                               std::uint64_t available) {
  return std::string(kOutOfMemoryText) + ": " + groupThousands(places) + " Stellen brauchen auf " +
         std::to_string(threads) + (threads == 1 ? " Thread etwa " : " Threads etwa ") +
         byteText(needed) + ", verfügbar sind " + byteText(available);
}

std::string requestRefusedText(std::int32_t maxPlaces) {
  return "Die maximale Nachkommazahl beträgt z.Zt " + groupThousands(maxPlaces) +
         ". Es müßen mindestens 2 Ziffern pro Zeile dargestellt werden.";
}

std::string noIntegerText(std::string_view fieldText) {
  constexpr std::string_view kTail = "' ist kein gültiger Integerwert";
  std::string message;
  // The 1 is the opening quote; the closing one is already part of kTail.
  message.reserve(1 + fieldText.size() + kTail.size());
  message += '\'';
  message += fieldText;
  message += kTail;
  return message;
}

std::string searchLengthText() { return "1 bis " + std::to_string(kMaxPatternLength) + " Ziffern"; }

}  // namespace output
