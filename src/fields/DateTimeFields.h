#pragma once
// The twelve date-time field texts, as the window hands them to the rules.
#include <array>
#include <string>

namespace quenbry {

enum DateTimePart { Year = 0, Month, Day, Hour, Min, Sec };
inline constexpr int DateTimePartCount = 6;
inline constexpr int StartRow = 0;
inline constexpr int EndRow = 1;

// texts[row][part]: row 0 the start, row 1 the end; UTF-8.
using DateTimeTexts = std::array<std::array<std::string, DateTimePartCount>, 2>;

}  // namespace quenbry
