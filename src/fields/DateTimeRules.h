#pragma once
// The rules of the date-time fields: a field's value, the zero-fill and the check of all twelve.
#include <string>
#include <string_view>

#include "fields/DateTimeFields.h"

namespace quenbry {

// The number a field text denotes: blanks, tabs and line feeds ignored anywhere, an optional
// sign, digits, an optional full-stop decimal part; stops at the first other character.
// No number at the start (the empty text included) gives 0.
double FieldValue(std::string_view text);

// Minimum digits after zero-fill: 4 for the year, 2 for the other parts.
int MinDigits(DateTimePart part);

// A plain run of ASCII digits becomes that number with leading zeros to at least minDigits
// ("7" -> "07", "0024" stays, "007" -> "07"); any other text, the empty one included, is unchanged.
std::string ZeroFill(std::string_view text, int minDigits);

struct DateTimeCheck {
    int step = 0;          // 0 all passed, else the failing test 1..7
    std::string message;   // that test's message (UTF-8), empty when all passed
};

// The seven tests in order; the first failing one is reported.
DateTimeCheck CheckFields(const DateTimeTexts& fields);

}  // namespace quenbry
