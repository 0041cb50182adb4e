#include "fields/DateTimeRules.h"

#include <charconv>
#include <cmath>

namespace quenbry {

namespace {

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

}  // namespace

double FieldValue(std::string_view text) {
    std::string s;
    s.reserve(text.size());
    for (char c : text) {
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
        if (intDigits > 0 || fracDigits > 0) i = j;
    }
    if (intDigits == 0 && fracDigits == 0) return 0.0;

    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(s.data() + begin, s.data() + i, value, std::chars_format::fixed);
    (void)ptr;
    if (ec == std::errc::result_out_of_range) {
        // Too large, or a fraction too small to hold: only a non-zero whole part makes it large.
        const std::string_view whole(s.data() + begin, intDigits);
        value = whole.find_first_not_of('0') == std::string_view::npos ? 0.0 : HUGE_VAL;
    }
    return negative ? -value : value;
}

int MinDigits(DateTimePart part) { return part == Year ? 4 : 2; }

std::string ZeroFill(std::string_view text, int minDigits) {
    if (text.empty()) return std::string(text);
    for (char c : text) {
        if (!IsDigit(c)) return std::string(text);
    }
    std::size_t first = text.find_first_not_of('0');
    std::string digits = first == std::string_view::npos ? std::string("0") : std::string(text.substr(first));
    if (static_cast<int>(digits.size()) < minDigits) digits.insert(0, minDigits - digits.size(), '0');
    return digits;
}

DateTimeCheck CheckFields(const DateTimeTexts& fields) {
    if (fields[StartRow][Year] != fields[EndRow][Year]) return {1, kMessages[1]};
    int step = 2;
    for (const Bounds& b : kBounds) {
        for (int row : {StartRow, EndRow}) {
            const double v = FieldValue(fields[row][b.part]);
            if (!(v >= b.low && v <= b.high)) return {step, kMessages[step]};
        }
        ++step;
    }
    return {};
}

}  // namespace quenbry
