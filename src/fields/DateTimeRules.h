#pragma once
// The rules of the date-time fields: a field's value, the zero-fill and the check of all twelve.
#include <cstdint>
#include <string>
#include <string_view>

#include "fields/DateTimeFields.h"

namespace quenbry {

// The number a field text denotes: blanks, tabs and line feeds ignored anywhere, an optional
// sign, digits, an optional full-stop decimal part; stops at the first other character.
// No number at the start (the empty text included) gives 0.
double FieldValue(std::string_view text);

// Whether text may enter a field, by typing or by any other route (paste, drop, input method):
// ASCII digits only, the empty text included. Full-width digits, blanks, signs, points and line
// ends are refused, so a paste holding any of them puts nothing in rather than another number.
bool IsFieldInput(std::string_view text);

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

// The per-second rows that the span of fields the check passed gives, start and end included
// (end - start + 1); 0 when the end lies before the start. A day beyond its month counts on into
// the next (31 February is 2 or 3 March), an empty field is 0, as in the request's stamp.
std::int64_t SpanRows(const DateTimeTexts& fields);

// The rows a sheet shows below its header: both spreadsheets stop at 1,048,576 rows.
inline constexpr std::int64_t kSheetDataRows = 1'048'575;

}  // namespace quenbry
