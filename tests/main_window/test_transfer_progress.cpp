// What the status line says about a running transfer.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "workflow/TransferProgress.h"

namespace quenbry {
namespace {

// One row of the table: done and total in bytes, the expected text, and a name that becomes the
// test's suffix, so each name must be unique and usable as an identifier.
struct AmountCase {
    const char* name;
    std::uint64_t done;
    std::uint64_t total;
    const char* text;
};

// Prints only the row's name, so a failing row is reported by that name instead of by its raw
// fields.
void PrintTo(const AmountCase& c, std::ostream* os) { *os << c.name; }

class TransferAmount : public testing::TestWithParam<AmountCase> {};

TEST_P(TransferAmount, Formats) { EXPECT_EQ(FormatTransferProgress(GetParam().done, GetParam().total), GetParam().text); }

constexpr std::uint64_t KB = 1024;
// 3 * MB / 10 is 314572, just under 0.3 MB, so rows add 1; 12 * MB + 314573 is 12.3000002 MB,
// which gives "12.3 MB".
constexpr std::uint64_t MB = 1024 * KB;
constexpr std::uint64_t GB = 1024 * MB;

// A total of 0 means unknown, and then done is shown alone. The decimal is cut, not rounded, so
// 2047 bytes give "1.9 KB". With a known total, both amounts take the total's unit unless done
// goes past the total.
INSTANTIATE_TEST_SUITE_P(
    Rows, TransferAmount,
    testing::Values(AmountCase{"nothing_yet_unknown_total", 0, 0, "0 B"},
                    AmountCase{"bytes_below_one_kb_whole", 1023, 0, "1023 B"},
                    AmountCase{"one_kb_with_a_decimal", KB, 0, "1.0 KB"},
                    AmountCase{"decimal_rounded_down", 2 * KB - 1, 0, "1.9 KB"},
                    AmountCase{"just_below_one_mb_stays_in_kb", MB - 1, 0, "1023.9 KB"},
                    AmountCase{"megabytes", 12 * MB + 3 * MB / 10 + 1, 0, "12.3 MB"},
                    AmountCase{"gigabytes", 3 * GB + GB / 2, 0, "3.5 GB"},
                    AmountCase{"beyond_gigabytes_still_gb", 5000 * GB, 0, "5000.0 GB"},
                    AmountCase{"largest_amount_does_not_overflow", std::numeric_limits<std::uint64_t>::max(), 0,
                               "17179869183.9 GB"},
                    AmountCase{"small_file_with_total_in_bytes", 40, 80, "40 / 80 B"},
                    AmountCase{"whole_small_file", 80, 80, "80 / 80 B"},
                    AmountCase{"both_in_the_total_unit", 512 * KB, 45 * MB + 6 * MB / 10 + 1, "0.5 / 45.6 MB"},
                    AmountCase{"nothing_yet_of_a_known_total", 0, 2 * KB, "0.0 / 2.0 KB"},
                    AmountCase{"whole_shown_only_when_all_has_come", 2 * MB - 1, 2 * MB, "1.9 / 2.0 MB"},
                    AmountCase{"all_of_a_known_total", 2 * MB, 2 * MB, "2.0 / 2.0 MB"},
                    AmountCase{"done_beyond_the_announced_total_alone", 3 * MB, 2 * MB, "3.0 MB"}),
    [](const testing::TestParamInfo<AmountCase>& info) { return std::string(info.param.name); });

// The stage text comes first, then one full-width blank, then the amount as FormatTransferProgress
// gives it for an unknown total.
TEST(TransferStatusText, StageThenFullWidthBlankThenAmount) {
    EXPECT_EQ(TransferStatusText("ＣＳＶファイルダウンロード中．．．", 12 * MB + 3 * MB / 10 + 1, 0),
              "ＣＳＶファイルダウンロード中．．．　12.3 MB");
}

}  // namespace
}  // namespace quenbry
