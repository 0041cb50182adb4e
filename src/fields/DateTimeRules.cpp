/*
 * Implements the date-time field rules. FieldValue parses a field text into a number. CheckFields
 * applies the same-year test and then the bounds in kBounds, with the step number indexing
 * kMessages. SpanRows turns each row into seconds through SecondsOf and DaysFromCivil and counts
 * the per-second rows, start and end included.
 */
#include "fields/DateTimeRules.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace quenbry {

namespace {

// Indexed by step: entry 0 is the empty message for "all passed", and entries 1 to 7 match the
// steps CheckFields returns.
constexpr const char* kMessages[8] = {
    "",
    "開始と終了は同じ年を設定して下さい。",
    "年指定は2000年以上を指定して下さい。",
    "月指定は1～12を指定して下さい。",
    "日指定は1～31を指定して下さい。",
    "時指定は0～23を指定して下さい。",
    "分指定は0～59を指定して下さい。",
    "秒指定は0～59を指定して下さい。",
};

struct Bounds {
    DateTimePart part;
    double low;
    double high;
};

// Steps 2..7; hour, minute and second have no lower bound to test.
constexpr Bounds kBounds[] = {
    {Year, 2000, INFINITY}, {Month, 1, 12}, {Day, 1, 31},
    {Hour, -INFINITY, 23},  {Min, -INFINITY, 59}, {Sec, -INFINITY, 59},
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Days since 1970-01-01 of a proleptic Gregorian date; a day beyond the month's end runs on.
std::int64_t DaysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d) {
    // Counting the year from March puts the leap day at the year's end. For 1970-01-01: y becomes
    // 1969, era 4, yoe 369, doy 306, doe 135080; then 4 × 146097 + 135080 − 719468 gives 0.
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

std::int64_t SecondsOf(const std::array<std::string, DateTimePartCount>& row) {
    std::int64_t v[DateTimePartCount];
    for (int p = 0; p < DateTimePartCount; ++p) {
        // A field the window filled by program may hold any number; this keeps the sums in range.
        const double value = FieldValue(row[p]);
        // At ±1e9 years, days × 86400 stays near 3e16, well within int64. A value that is not
        // finite, such as HUGE_VAL from an overlong number, counts as 0.
        v[p] = static_cast<std::int64_t>(std::isfinite(value) ? std::clamp(value, -1e9, 1e9) : 0.0);
    }
    return DaysFromCivil(v[Year], v[Month], v[Day]) * 86400 + v[Hour] * 3600 + v[Min] * 60 + v[Sec];
}

}  // namespace

double FieldValue(std::string_view text) {
    std::string s;
    s.reserve(text.size());
    for (char c : text) {
        // Blanks are removed before parsing, so "1 2.5x" reads as "12.5x" and gives 12.5.
        if (c != ' ' && c != '\t' && c != '\n') s.push_back(c);
    }
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    const std::size_t begin = i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    const std::size_t intDigits = i - begin;
    std::size_t fracDigits = 0;
    if (i < s.size() && s[i] == '.') {
        std::size_t j = i + 1;
        while (j < s.size() && IsDigit(s[j])) ++j;
        fracDigits = j - i - 1;
        // A lone point, as in "." or "-.", is not taken as part of the number, so such a text
        // falls to the no-number case below and gives 0.
        if (intDigits > 0 || fracDigits > 0) i = j;
    }
    if (intDigits == 0 && fracDigits == 0) return 0.0;

    double value = 0.0;
    // Only the digits and the point are parsed, without the sign, which is applied at the end.
    const auto [ptr, ec] = std::from_chars(s.data() + begin, s.data() + i, value, std::chars_format::fixed);
    (void)ptr;
    // When the result is out of range, from_chars leaves value untouched, so the case is settled
    // here by the whole part: digits other than zero there mean the number is too large, and a
    // whole part of zeros means a fraction too small to hold, which gives 0.
    if (ec == std::errc::result_out_of_range) {
        // Too large, or a fraction too small to hold: only a non-zero whole part makes it large.
        const std::string_view whole(s.data() + begin, intDigits);
        value = whole.find_first_not_of('0') == std::string_view::npos ? 0.0 : HUGE_VAL;
    }
    return negative ? -value : value;
}

bool IsFieldInput(std::string_view text) {
    for (char c : text) {
        if (!IsDigit(c)) return false;
    }
    return true;
}

std::int64_t SpanRows(const DateTimeTexts& fields) {
    const std::int64_t seconds = SecondsOf(fields[EndRow]) - SecondsOf(fields[StartRow]);
    // For example, 10:00:00 to 10:00:02 gives 2 seconds and 3 rows; an end before the start gives
    // 0.
    return seconds < 0 ? 0 : seconds + 1;
}

int MinDigits(DateTimePart part) { return part == Year ? 4 : 2; }

std::string ZeroFill(std::string_view text, int minDigits) {
    if (text.empty()) return std::string(text);
    for (char c : text) {
        if (!IsDigit(c)) return std::string(text);
    }
    std::size_t first = text.find_first_not_of('0');
    // All zeros collapse to "0" before padding, so "000" with a minimum of 2 becomes "00".
    std::string digits = first == std::string_view::npos ? std::string("0") : std::string(text.substr(first));
    if (static_cast<int>(digits.size()) < minDigits) digits.insert(0, minDigits - digits.size(), '0');
    return digits;
}

DateTimeCheck CheckFields(const DateTimeTexts& fields) {
    // The years are compared as texts, so "2024" and "02024" fail this test even though their
    // values are equal.
    if (fields[StartRow][Year] != fields[EndRow][Year]) return {1, kMessages[1]};
    int step = 2;
    for (const Bounds& b : kBounds) {
        for (int row : {StartRow, EndRow}) {
            const double v = FieldValue(fields[row][b.part]);
            // The test is written as a negation, so any value outside low..high fails. Start is
            // tested before end within each part, and step runs from 2 for the year to 7 for the
            // second.
            if (!(v >= b.low && v <= b.high)) return {step, kMessages[step]};
        }
        ++step;
    }
    return {};
}

}  // namespace quenbry
