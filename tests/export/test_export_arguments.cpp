// quenbry-export's command line: the spans it turns into the window's twelve field texts, the files
// and --open, and every way the command line is refused before anything is sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/ExportArguments.h"
#include "export/ExportExitCodes.h"

namespace quenbry {
namespace {

using Args = std::vector<std::string>;

// The two rows as "YYYY/MM/DD hh:mm:ss" made of the field texts as they stand.
std::string Row(const DateTimeTexts& f, int row) {
    // Each row is indexed by the field constants, so the text is rebuilt in the window's order
    // with nothing padded: fields 2024, 3, 5, 8, 0, 0 come back as "2024/3/5 8:0:0". That lets the
    // single-digit row show that the parser keeps the texts exactly as typed.
    const auto& r = f[row];
    return r[Year] + "/" + r[Month] + "/" + r[Day] + " " + r[Hour] + ":" + r[Min] + ":" + r[Sec];
}

// Nine o'clock sharp on 2024-03-05. The --last rows count back from here, so --last 1h gives
// 08:00:00 to 08:59:59, and --last 90s gives 08:58:30 to 08:59:59: both spans end one second
// before now.
constexpr LocalTime kMorning{2024, 3, 5, 9, 0, 0};

// One accepted command line, with the clock it runs at and the two rows it must yield. The
// defaults of settings, output and open are what a row expects when it passes no --settings,
// --output or --open.
struct Accepted {
    const char* name;
    Args args;
    LocalTime now;
    const char* start;
    const char* end;
    const char* settings = "Quenbry.ini";
    const char* output = "";
    bool open = false;
};

class ArgumentsAccepted : public ::testing::TestWithParam<Accepted> {};

TEST_P(ArgumentsAccepted, GiveTheFieldsAndFiles) {
    const Accepted& c = GetParam();
    // The clock is passed in rather than read, so --previous-day and --last give the same rows on
    // every run.
    const ParsedArguments parsed = ParseExportArguments(c.args, c.now);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    // Only the help test further down expects help to be set; every accepted span here must leave
    // it false.
    EXPECT_FALSE(parsed.request.help);
    EXPECT_EQ(Row(parsed.request.fields, StartRow), c.start);
    EXPECT_EQ(Row(parsed.request.fields, EndRow), c.end);
    EXPECT_EQ(parsed.request.settingsFile, c.settings);
    EXPECT_EQ(parsed.request.outputFile, c.output);
    EXPECT_EQ(parsed.request.open, c.open);
}

// Each row's name becomes the test's name, so names must stay unique and made of letters, digits
// and underscores. In the month-end row, --last 2d at 2024-03-01 00:00:00 starts 48 hours back, at
// 02-28 00:00:00, and ends at 02-29 23:59:59. In the 366-day row, 2024 is a leap year, so the span
// starts on 2023-12-31.
INSTANTIATE_TEST_SUITE_P(
    Rows, ArgumentsAccepted,
    ::testing::Values(
        Accepted{"start_and_end_as_the_window_would_have_them",
                 {"--start", "2024/03/05 08:00:00", "--end", "2024/03/05 09:00:00"}, kMorning,
                 "2024/03/05 08:00:00", "2024/03/05 09:00:00"},
        Accepted{"equals_form_and_dashes_in_the_date",
                 {"--start=2024-03-05 08:00:00", "--end=2024-03-05 09:00:00"}, kMorning,
                 "2024/03/05 08:00:00", "2024/03/05 09:00:00"},
        Accepted{"single_digits_are_kept_as_typed_for_the_request_file_to_fill",
                 {"--start", "2024/3/5 8:0:0", "--end", "2024/3/5 9:5:7"}, kMorning,
                 "2024/3/5 8:0:0", "2024/3/5 9:5:7"},
        Accepted{"values_out_of_range_are_left_to_the_field_rules",
                 {"--start", "2024/13/05 08:00:00", "--end", "2025/03/05 99:00:00"}, kMorning,
                 "2024/13/05 08:00:00", "2025/03/05 99:00:00"},
        Accepted{"previous_day_is_yesterday_from_midnight_to_the_last_second",
                 {"--previous-day"}, {2024, 3, 5, 6, 30, 0}, "2024/03/04 00:00:00", "2024/03/04 23:59:59"},
        Accepted{"previous_day_of_the_first_of_march_in_a_leap_year_is_the_29th",
                 {"--previous-day"}, {2024, 3, 1, 0, 0, 0}, "2024/02/29 00:00:00", "2024/02/29 23:59:59"},
        Accepted{"previous_day_of_new_years_day_is_in_the_old_year",
                 {"--previous-day"}, {2025, 1, 1, 7, 0, 0}, "2024/12/31 00:00:00", "2024/12/31 23:59:59"},
        Accepted{"last_hour_ends_with_the_second_before_now", {"--last", "1h"}, kMorning,
                 "2024/03/05 08:00:00", "2024/03/05 08:59:59"},
        Accepted{"last_seconds", {"--last=90s"}, kMorning, "2024/03/05 08:58:30", "2024/03/05 08:59:59"},
        Accepted{"last_minutes", {"--last", "15m"}, {2024, 3, 5, 9, 7, 30}, "2024/03/05 08:52:30",
                 "2024/03/05 09:07:29"},
        Accepted{"last_days_across_a_month_end", {"--last", "2d"}, {2024, 3, 1, 0, 0, 0},
                 "2024/02/28 00:00:00", "2024/02/29 23:59:59"},
        Accepted{"last_hour_just_after_new_year_spans_two_years_for_the_rules_to_refuse", {"--last", "1h"},
                 {2025, 1, 1, 0, 30, 0}, "2024/12/31 23:30:00", "2025/01/01 00:29:59"},
        Accepted{"last_366_days_is_the_longest", {"--last", "366d"}, {2024, 12, 31, 0, 0, 0},
                 "2023/12/31 00:00:00", "2024/12/30 23:59:59"},
        Accepted{"settings_output_and_open",
                 {"--open", "--settings", "/etc/quenbry/plant a.ini", "--previous-day", "--output=csv/今日.csv"},
                 kMorning, "2024/03/04 00:00:00", "2024/03/04 23:59:59", "/etc/quenbry/plant a.ini",
                 "csv/今日.csv", true}),
    [](const auto& info) { return std::string(info.param.name); });

// One refused command line. Every row runs at kMorning, since none of them depends on the clock.
struct Refused {
    const char* name;
    Args args;
    const char* error;   // a part of the message that says what is wrong
};

class ArgumentsRefused : public ::testing::TestWithParam<Refused> {};

TEST_P(ArgumentsRefused, SayWhy) {
    const Refused& c = GetParam();
    const ParsedArguments parsed = ParseExportArguments(c.args, kMorning);
    EXPECT_FALSE(parsed.ok);
    // Only a part of the message is matched, so the wording around it may change; the whole
    // message is printed when the part is not found.
    EXPECT_NE(parsed.error.find(c.error), std::string::npos) << parsed.error;
}

// Rows cover missing and doubled spans, malformed date and --last texts, values missing or given
// twice, a value given to a flag, and output paths that end on a folder. For example, "csv/.." is
// refused because it names a folder, not a file.
INSTANTIATE_TEST_SUITE_P(
    Rows, ArgumentsRefused,
    ::testing::Values(
        Refused{"nothing_given", {}, "no span"},
        Refused{"unknown_argument", {"--previous-day", "--verbose"}, "unknown argument '--verbose'"},
        Refused{"a_bare_word", {"--previous-day", "yesterday"}, "unknown argument 'yesterday'"},
        Refused{"start_without_end", {"--start", "2024/03/05 08:00:00"}, "--start needs --end"},
        Refused{"end_without_start", {"--end", "2024/03/05 08:00:00"}, "--end needs --start"},
        Refused{"two_spans", {"--previous-day", "--last", "1h"}, "one span only"},
        Refused{"start_end_and_previous_day",
                {"--start", "2024/03/05 08:00:00", "--end", "2024/03/05 09:00:00", "--previous-day"},
                "one span only"},
        Refused{"date_without_time", {"--start", "2024/03/05", "--end", "2024/03/05 09:00:00"},
                "--start '2024/03/05' is not"},
        Refused{"time_without_seconds", {"--start", "2024/03/05 08:00:00", "--end", "2024/03/05 09:00"},
                "--end '2024/03/05 09:00' is not"},
        Refused{"two_digit_year", {"--start", "24/03/05 08:00:00", "--end", "2024/03/05 09:00:00"}, "is not"},
        Refused{"mixed_date_separators", {"--start", "2024/03-05 08:00:00", "--end", "2024/03/05 09:00:00"},
                "is not"},
        Refused{"a_sign_in_a_field", {"--start", "2024/03/05 -8:00:00", "--end", "2024/03/05 09:00:00"},
                "is not"},
        Refused{"three_digit_minute", {"--start", "2024/03/05 08:000:00", "--end", "2024/03/05 09:00:00"},
                "is not"},
        Refused{"last_without_unit", {"--last", "60"}, "--last '60' is not"},
        Refused{"last_in_weeks", {"--last", "1w"}, "--last '1w' is not"},
        Refused{"last_of_nothing", {"--last", "0h"}, "--last '0h' is not"},
        Refused{"last_negative", {"--last", "-1h"}, "is not"},
        Refused{"last_longer_than_366_days", {"--last", "367d"}, "at most 366 days"},
        Refused{"value_missing_at_the_end", {"--previous-day", "--settings"}, "--settings needs a value"},
        Refused{"empty_value", {"--previous-day", "--output="}, "--output needs a value"},
        Refused{"given_twice", {"--previous-day", "--settings", "a.ini", "--settings", "b.ini"},
                "--settings given twice"},
        Refused{"flag_with_a_value", {"--previous-day", "--open=yes"}, "--open takes no value"},
        Refused{"output_names_a_folder", {"--previous-day", "--output", "csv/"}, "names a folder"},
        Refused{"output_names_the_parent_folder", {"--previous-day", "--output", "csv/.."}, "names a folder"}),
    [](const auto& info) { return std::string(info.param.name); });

// Here the unknown --bogus, and --last with no value after it, would each be refused alone. --help
// still yields ok with help set, so help is checked before any other argument can fail.
TEST(ExportHelp, WinsOverEveryOtherArgument) {
    const ParsedArguments parsed = ParseExportArguments({"--bogus", "--help", "--last"}, kMorning);
    ASSERT_TRUE(parsed.ok);
    EXPECT_TRUE(parsed.request.help);
}

// The usage text must hold one line per exit code, with the code right-aligned in four columns: 5
// appears as a newline, three spaces and "5", while 12 appears as a newline, two spaces and "12".
// Two spaces and the meaning follow the code. Each status text only has to appear somewhere in the
// usage.
TEST(ExportHelp, ListsEveryExitCodeWithItsStatusText) {
    const std::string usage = ExportUsage();
    for (const ExportExitRow& row : ExportExitTable()) {
        std::string line(row.code < 10 ? "\n   " : "\n  ");
        line += std::to_string(row.code);
        line += "  ";
        line += row.meaning;
        EXPECT_NE(usage.find(line), std::string::npos) << line;
        EXPECT_NE(usage.find(row.status), std::string::npos) << row.status;
    }
}

}  // namespace
}  // namespace quenbry
