// SPDX-License-Identifier: MIT
#pragma once

// Sixty decimals of pi and what the program makes of them at 50 per line in groups of five: one
// full line, a short last one, group breaks in both. Known independently of the program, so the
// tests that compare with them need compute nothing.

namespace sixty_places {

// The integer digit and the decimals, as the engine hands them to the layout.
inline constexpr char kDigits[] = "3141592653589793238462643383279502884197169399375105820974944";
inline constexpr const char* kDecimals = kDigits + 1;

// The lines after "3.".
inline constexpr char kLine1[] = "14159 26535 89793 23846 26433 83279 50288 41971 69399 37510";
inline constexpr char kLine2[] = "58209 74944";

// The file, with line breaks and without.
inline constexpr char kFileWithBreaks[] =
    "3.\r\n14159 26535 89793 23846 26433 83279 50288 41971 69399 37510\r\n58209 74944\r\n";
inline constexpr char kFileWithoutBreaks[] =
    "3. 14159 26535 89793 23846 26433 83279 50288 41971 69399 37510 58209 74944\r\n";

}  // namespace sixty_places
