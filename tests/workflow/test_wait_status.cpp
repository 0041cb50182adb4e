// The time the extraction has been running, as the status line shows it while the run waits.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "workflow/WaitStatus.h"

namespace quenbry {
namespace {

// One row of the elapsed-time table: a name used as the row's test suffix and printed label, a
// span in whole seconds, and the exact text FormatElapsed must return for that span.
struct ElapsedCase {
    const char* name;
    long long seconds;
    const char* text;
};

// Lets gtest show a failing row by its name instead of dumping the struct's raw bytes.
void PrintTo(const ElapsedCase& c, std::ostream* os) { *os << c.name; }

class Elapsed : public testing::TestWithParam<ElapsedCase> {};

TEST_P(Elapsed, ReadsAsTheOperatorSaysIt) {
    EXPECT_EQ(FormatElapsed(std::chrono::seconds(GetParam().seconds)), GetParam().text);
}

// The rows walk each boundary. Under 60 seconds only seconds show. From 60, minutes show with
// two-digit seconds. From 3600, hours show with two-digit minutes and seconds, so 3725 becomes 1
// h, 2 min and 5 s, or "1時間02分05秒". Hours never roll into days, and a negative span reads as zero.
INSTANTIATE_TEST_SUITE_P(
    Table, Elapsed,
    testing::Values(ElapsedCase{"zero_seconds", 0, "0秒"},
                    ElapsedCase{"seconds_alone_have_no_leading_zero", 5, "5秒"},
                    ElapsedCase{"last_second_under_a_minute", 59, "59秒"},
                    ElapsedCase{"a_full_minute_shows_two_digit_seconds", 60, "1分00秒"},
                    ElapsedCase{"one_minute_five", 65, "1分05秒"},
                    ElapsedCase{"last_second_under_an_hour", 3599, "59分59秒"},
                    ElapsedCase{"a_full_hour_shows_two_digit_minutes_and_seconds", 3600, "1時間00分00秒"},
                    ElapsedCase{"hour_minute_second", 3725, "1時間02分05秒"},
                    ElapsedCase{"hours_beyond_a_day_keep_counting", 100 * 3600 + 1, "100時間00分01秒"},
                    ElapsedCase{"a_negative_span_reads_as_zero", -3, "0秒"}),
    [](const testing::TestParamInfo<ElapsedCase>& info) { return std::string(info.param.name); });

// The stage text and the time are joined by exactly one full-width blank, with nothing trimmed
// from either side.
TEST(WaitStatusText, IsTheStageAFullWidthBlankAndTheTime) {
    EXPECT_EQ(WaitStatusText("サーバ処理実行中．．．", std::chrono::seconds(65)), "サーバ処理実行中．．．　1分05秒");
}

}  // namespace
}  // namespace quenbry
