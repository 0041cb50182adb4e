/*
 * Checks the text rules behind the date-time fields as table-driven Google Test suites, each row
 * naming its case so that a failure shows which rule broke. FieldValue reads a field text as a
 * number, ZeroFill pads a plain digit string to a field's width, and CheckFields walks both rows
 * of six texts and reports the first failing check as a step number with its message. SpanRows
 * counts one row per second from start to end, IsFieldInput decides which texts may enter a field
 * at all, and ui::ClockFill turns one clock reading into a row of texts. Every case starts from
 * fixed texts, so nothing depends on the real clock.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "fields/ControlTable.h"
#include "fields/DateTimeRules.h"

using namespace quenbry;

namespace {

// One FieldValue row: the test's name, the text that is read and the value expected from it.
struct ValueCase {
    const char* name;
    const char* text;
    double value;
};

class FieldValueTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(FieldValueTest, ReadsTheLeadingNumber) {
    // The result is a double, so rows can expect fractions and HUGE_VAL; EXPECT_DOUBLE_EQ allows a
    // difference of a few units in the last place.
    EXPECT_DOUBLE_EQ(FieldValue(GetParam().text), GetParam().value);
}

// The rows pin down the reading. Blanks, tabs and line feeds are skipped wherever they stand, and
// a carriage return or any other non-digit ends the number. One leading sign and one point are
// taken, and a text with no digit reads as 0. There is no exponent, hex prefix or decimal comma,
// so "1e3" gives 1, "0x1F" stops after its 0, and "1,5" gives 1. The last two rows show that long
// texts are read in full: a 1 far behind the point comes out as 0, and a 1 followed by over 300
// zeros comes out as HUGE_VAL.
INSTANTIATE_TEST_SUITE_P(Rows, FieldValueTest, ::testing::Values(
    ValueCase{"empty_is_zero", "", 0},
    ValueCase{"digits", "2024", 2024},
    ValueCase{"leading_zeros", "0007", 7},
    ValueCase{"blanks_tabs_linefeeds_anywhere", " 2\t0\n2 4", 2024},
    ValueCase{"carriage_return_stops", "12\r3", 12},
    ValueCase{"plus_sign", "+5", 5},
    ValueCase{"minus_sign", "-3", -3},
    ValueCase{"sign_after_blank", " - 3", -3},
    ValueCase{"decimal_part", "1.5", 1.5},
    ValueCase{"leading_point", ".5", 0.5},
    ValueCase{"trailing_point", "5.", 5},
    ValueCase{"comma_is_no_decimal_point", "1,5", 1},
    ValueCase{"stops_at_letter", "12ab", 12},
    ValueCase{"letter_first_is_zero", "a12", 0},
    ValueCase{"sign_alone_is_zero", "-", 0},
    ValueCase{"point_alone_is_zero", ".", 0},
    ValueCase{"no_exponent", "1e3", 1},
    ValueCase{"no_hex_prefix", "0x1F", 0},
    ValueCase{"full_width_digit_is_no_number", "\xEF\xBC\x91", 0},
    ValueCase{"tiny_fraction_is_zero", "0.0000000000000000000000000000000000000000000000000000000000000000000000000000000"
                                       "00000000000000000000000000000000000000000000000000000000000000000000000000000000"
                                       "00000000000000000000000000000000000000000000000000000000000000000000000000000000"
                                       "00000000000000000000000000000000000000000000000000000000000000000000000000000000"
                                       "000000000000000000000000000000000000000000000000000000000000000000000000000001", 0},
    ValueCase{"huge_number_is_infinite", "1" "0000000000000000000000000000000000000000000000000000000000000000000000000000000"
                                         "00000000000000000000000000000000000000000000000000000000000000000000000000000000"
                                         "00000000000000000000000000000000000000000000000000000000000000000000000000000000"
                                         "00000000000000000000000000000000000000000000000000000000000000000000000000000000", HUGE_VAL}),
    [](const auto& info) { return std::string(info.param.name); });

// One ZeroFill row: the text, the width in digits and the text expected back.
struct FillCase {
    const char* name;
    const char* text;
    int digits;
    const char* filled;
};

class ZeroFillTest : public ::testing::TestWithParam<FillCase> {};

TEST_P(ZeroFillTest, PadsPlainNumbersOnly) {
    EXPECT_EQ(ZeroFill(GetParam().text, GetParam().digits), GetParam().filled);
}

// Only a text made wholly of ASCII digits changes. Its value is written with at least `digits`
// digits, so "7" at width 2 becomes "07", "24" at width 4 becomes "0024", and "007" at width 2
// loses a zero to become "07". A longer number keeps every digit. An empty text, a sign, a point
// or a blank leaves the text as it came.
INSTANTIATE_TEST_SUITE_P(Rows, ZeroFillTest, ::testing::Values(
    FillCase{"month_7", "7", 2, "07"},
    FillCase{"month_0", "0", 2, "00"},
    FillCase{"year_24", "24", 4, "0024"},
    FillCase{"year_2024_unchanged", "2024", 4, "2024"},
    FillCase{"already_filled_unchanged", "07", 2, "07"},
    FillCase{"extra_zeros_dropped", "007", 2, "07"},
    FillCase{"more_digits_kept", "12345", 2, "12345"},
    FillCase{"year_7", "7", 4, "0007"},
    FillCase{"empty_unchanged", "", 2, ""},
    FillCase{"letters_unchanged", "ab", 2, "ab"},
    FillCase{"sign_unchanged", "-3", 2, "-3"},
    FillCase{"decimal_unchanged", "1.5", 2, "1.5"},
    FillCase{"blank_unchanged", " 5", 2, " 5"}),
    [](const auto& info) { return std::string(info.param.name); });

// Builds the two-row table from the start row's six texts and the end row's six, in part order
// from year to second.
DateTimeTexts Row(std::array<std::string, 6> start, std::array<std::string, 6> end) {
    return DateTimeTexts{start, end};
}

// Both rows hold the same clock-filled texts, and these pass every check, so each case below
// changes one cell and only that cell's check can fail.
const DateTimeTexts kGood = Row({"2024", "03", "07", "09", "05", "03"}, {"2024", "03", "07", "09", "05", "03"});

// One CheckFields row: the row to change (0 start, 1 end), the part, the text put there, and the
// expected step, where 0 means every check passed.
struct CheckCase {
    const char* name;
    int row;
    DateTimePart part;
    const char* text;
    int step;
};

class CheckFieldsTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckFieldsTest, ReportsTheFirstFailingStep) {
    DateTimeTexts f = kGood;
    // Only this one cell differs from kGood.
    f[GetParam().row][GetParam().part] = GetParam().text;
    const DateTimeCheck r = CheckFields(f);
    EXPECT_EQ(r.step, GetParam().step);
}

// Steps come in a fixed order. Step 1 fails when the two year texts differ, step 2 when the year
// is below 2000, step 3 for a month outside 1 to 12, step 4 for a day outside 1 to 31, and steps 5
// to 7 for an hour above 23 or a minute or second above 59. Years are compared as texts, so
// "02024" against "2024" fails step 1 although both read as 2024. The other parts go by their
// FieldValue: an empty month or day reads 0 and fails, an empty hour or second reads 0 and passes,
// and "59.5" is above 59. For the time parts the rows expect only the upper bound to fail, so an
// hour of "-3" passes.
INSTANTIATE_TEST_SUITE_P(Rows, CheckFieldsTest, ::testing::Values(
    CheckCase{"clock_fill_passes", 0, Hour, "09", 0},
    CheckCase{"years_differ", 1, Year, "2023", 1},
    CheckCase{"years_equal_value_differ_text", 1, Year, "02024", 1},
    CheckCase{"month_00_start", 0, Month, "00", 3},
    CheckCase{"month_13_end", 1, Month, "13", 3},
    CheckCase{"month_12_passes", 1, Month, "12", 0},
    CheckCase{"day_00", 0, Day, "00", 4},
    CheckCase{"day_32", 1, Day, "32", 4},
    CheckCase{"day_31_passes", 0, Day, "31", 0},
    CheckCase{"day_empty_fails", 0, Day, "", 4},
    CheckCase{"month_empty_fails", 1, Month, "", 3},
    CheckCase{"hour_24", 0, Hour, "24", 5},
    CheckCase{"hour_23_passes", 1, Hour, "23", 0},
    CheckCase{"hour_00_passes", 1, Hour, "00", 0},
    CheckCase{"hour_empty_passes", 0, Hour, "", 0},
    CheckCase{"hour_negative_pasted_passes", 0, Hour, "-3", 0},
    CheckCase{"minute_60", 1, Min, "60", 6},
    CheckCase{"minute_59_passes", 0, Min, "59", 0},
    CheckCase{"second_60", 0, Sec, "60", 7},
    CheckCase{"second_empty_passes", 1, Sec, "", 0},
    CheckCase{"fraction_over_bound", 0, Sec, "59.5", 7}),
    [](const auto& info) { return std::string(info.param.name); });

// One message row: the part changed, its start and end texts, and the message CheckFields should
// return, which is empty on a pass.
struct MessageCase {
    const char* name;
    DateTimePart part;
    const char* start;
    const char* end;
    const char* message;
};

class CheckMessageTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(CheckMessageTest, IsTheSystemsOwnText) {
    DateTimeTexts f = kGood;
    f[StartRow][GetParam().part] = GetParam().start;
    f[EndRow][GetParam().part] = GetParam().end;
    // The message is compared as exact text against each step's fixed wording.
    EXPECT_EQ(CheckFields(f).message, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Rows, CheckMessageTest, ::testing::Values(
    MessageCase{"all_pass_no_message", Hour, "09", "09", ""},
    MessageCase{"different_years", Year, "2024", "2023", "開始と終了は同じ年を設定して下さい。"},
    MessageCase{"year_before_2000", Year, "1999", "1999", "年指定は2000年以上を指定して下さい。"},
    MessageCase{"month", Month, "13", "03", "月指定は1～12を指定して下さい。"},
    MessageCase{"day", Day, "32", "07", "日指定は1～31を指定して下さい。"},
    MessageCase{"hour", Hour, "24", "09", "時指定は0～23を指定して下さい。"},
    MessageCase{"minute", Min, "60", "05", "分指定は0～59を指定して下さい。"},
    MessageCase{"second", Sec, "60", "03", "秒指定は0～59を指定して下さい。"}),
    [](const auto& info) { return std::string(info.param.name); });

// Steps go part by part over both rows rather than row by row, so a bad part in the end row is
// reported before a later part in the start row.
TEST(CheckFields, OrderOfTests) {
    // A bad end month is reported before a bad start day.
    DateTimeTexts f = kGood;
    f[StartRow][Day] = "32";
    f[EndRow][Month] = "13";
    EXPECT_EQ(CheckFields(f).step, 3);
    // Different years win over everything else.
    f[StartRow][Year] = "1999";
    EXPECT_EQ(CheckFields(f).step, 1);
    // Empty years are equal texts and fail the lower bound.
    f = kGood;
    f[StartRow][Year] = f[EndRow][Year] = "";
    EXPECT_EQ(CheckFields(f).step, 2);
    // An end before the start within one year passes.
    f = kGood;
    f[EndRow][Month] = "01";
    EXPECT_EQ(CheckFields(f).step, 0);
}

}  // namespace

namespace {

// One IsFieldInput row: a text and whether it may enter a field.
struct InputCase {
    const char* name;
    const char* text;
    bool accepted;
};

class FieldInputTest : public ::testing::TestWithParam<InputCase> {};

// Whatever route a text takes into a field, it enters only as ASCII digits.
TEST_P(FieldInputTest, TakesAsciiDigitsOnly) { EXPECT_EQ(IsFieldInput(GetParam().text), GetParam().accepted); }

// A text enters only when each of its characters is an ASCII digit from 0 to 9, and the empty text
// enters. A single blank, sign, point, control character, letter or non-ASCII character anywhere
// refuses the whole text, not just that character.
INSTANTIATE_TEST_SUITE_P(Rows, FieldInputTest, ::testing::Values(
    InputCase{"digits_enter", "0123456789", true},
    InputCase{"empty_enters", "", true},
    InputCase{"blank_before_digit_refused", " 7", false},
    InputCase{"digit_before_blank_refused", "7 ", false},
    InputCase{"minus_sign_refused", "-5", false},
    InputCase{"plus_sign_refused", "+5", false},
    InputCase{"decimal_point_refused", "1.5", false},
    InputCase{"full_width_digits_refused", "\xEF\xBC\x91\xEF\xBC\x92", false},
    InputCase{"line_end_after_digits_refused", "12\r\n", false},
    InputCase{"tab_refused", "1\t2", false},
    InputCase{"letters_refused", "ab", false},
    InputCase{"digit_then_letter_refused", "123456a", false}),
    [](const auto& info) { return std::string(info.param.name); });

// One SpanRows row: start and end as six texts each, the expected row count, and whether that
// count fits within kSheetDataRows.
struct SpanCase {
    const char* name;
    std::array<const char*, 6> start;
    std::array<const char*, 6> end;
    std::int64_t rows;
    bool fitsOnASheet;
};

// Copies a case's C strings into the two rows of a DateTimeTexts, one part at a time.
DateTimeTexts Texts(const SpanCase& c) {
    DateTimeTexts t;
    for (int p = 0; p < DateTimePartCount; ++p) {
        t[StartRow][p] = c.start[p];
        t[EndRow][p] = c.end[p];
    }
    return t;
}

class SpanRowsTest : public ::testing::TestWithParam<SpanCase> {};

// One row a second, start and end included; a sheet shows 1,048,575 rows below its header.
TEST_P(SpanRowsTest, CountsTheRowsOfTheSpan) {
    const SpanCase& c = GetParam();
    // The count is a std::int64_t, since a whole year's rows run into the tens of millions.
    EXPECT_EQ(SpanRows(Texts(c)), c.rows);
    // The fit test is inclusive, so exactly kSheetDataRows rows still fit.
    EXPECT_EQ(SpanRows(Texts(c)) <= kSheetDataRows, c.fitsOnASheet);
}

// Rows are the seconds from start to end plus one. So 1 hour 30 minutes 15 seconds is 5415
// seconds, giving 5416 rows, and twelve days give 12 × 86400 + 1 = 1036801. Twelve days plus
// 3:16:14 give 1036800 + 11774 + 1 = 1048575, the last count that fits, and one more second is one
// row too many. A day beyond its month runs on into the next, so February 31 of 2023 is March 3,
// the same second as the end. The whole of 2024 spans 366 days, 366 × 86400 = 31622400 rows. An
// end before the start gives 0 rows, and empty time parts read as 0.
INSTANTIATE_TEST_SUITE_P(Rows, SpanRowsTest, ::testing::Values(
    SpanCase{"same_second_is_one_row", {"2024", "03", "05", "08", "00", "00"}, {"2024", "03", "05", "08", "00", "00"}, 1, true},
    SpanCase{"one_hour_30_minutes_15_seconds", {"2024", "03", "05", "08", "00", "00"}, {"2024", "03", "05", "09", "30", "15"}, 5416, true},
    SpanCase{"twelve_days_fit", {"2024", "03", "01", "00", "00", "00"}, {"2024", "03", "13", "00", "00", "00"}, 1036801, true},
    SpanCase{"thirteen_days_do_not_fit", {"2024", "03", "01", "00", "00", "00"}, {"2024", "03", "14", "00", "00", "00"}, 1123201, false},
    SpanCase{"last_row_that_fits", {"2024", "01", "01", "00", "00", "00"}, {"2024", "01", "13", "03", "16", "14"}, 1048575, true},
    SpanCase{"first_row_too_many", {"2024", "01", "01", "00", "00", "00"}, {"2024", "01", "13", "03", "16", "15"}, 1048576, false},
    SpanCase{"over_the_leap_day", {"2024", "02", "28", "00", "00", "00"}, {"2024", "03", "01", "00", "00", "00"}, 172801, true},
    SpanCase{"february_31_runs_into_march", {"2023", "02", "31", "00", "00", "00"}, {"2023", "03", "03", "00", "00", "00"}, 1, true},
    SpanCase{"whole_year", {"2024", "01", "01", "00", "00", "00"}, {"2024", "12", "31", "23", "59", "59"}, 31622400, false},
    SpanCase{"end_before_start_is_no_row", {"2024", "03", "05", "08", "00", "01"}, {"2024", "03", "05", "08", "00", "00"}, 0, true},
    SpanCase{"empty_time_is_midnight", {"2024", "03", "05", "", "", ""}, {"2024", "03", "05", "00", "00", "09"}, 10, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// Both windows fill their two rows from one reading of the clock through this.
TEST(ClockFill, WritesTheYearInFourDigitsAndTheOtherPartsInTwo) {
    using Row = std::array<std::string, DateTimePartCount>;
    // The year is written with four digits and each other part with two, so 3 becomes "03" and 0
    // becomes "00".
    EXPECT_EQ(ui::ClockFill(2024, 3, 7, 9, 5, 3), (Row{"2024", "03", "07", "09", "05", "03"}));
    EXPECT_EQ(ui::ClockFill(2026, 12, 31, 23, 59, 59), (Row{"2026", "12", "31", "23", "59", "59"}));
    EXPECT_EQ(ui::ClockFill(2000, 1, 1, 0, 0, 0), (Row{"2000", "01", "01", "00", "00", "00"}));
    // FieldLength matches those widths: 4 for Year and 2 for each part from Month to Sec.
    EXPECT_EQ(ui::FieldLength(Year), 4);
    for (int p = Month; p < DateTimePartCount; ++p) EXPECT_EQ(ui::FieldLength(p), 2);
}
