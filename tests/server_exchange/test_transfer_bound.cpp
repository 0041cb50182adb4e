// The bound of a download that does not end, on a clock the rows move.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ostream>

#include "server_exchange/TransferBound.h"

namespace quenbry {
namespace {

using namespace std::chrono_literals;

// The limit, the time passed before the single progress report, the bytes done and the size
// announced (0 when unknown), and whether the bound is then exceeded.
struct BoundRow {
    const char* name;
    std::chrono::seconds limit;
    std::chrono::milliseconds elapsed;
    std::uint64_t done;
    std::uint64_t announced;
    bool exceeded;
};

void PrintTo(const BoundRow& row, std::ostream* os) { *os << row.name; }

class Bound : public ::testing::TestWithParam<BoundRow> {};

TEST_P(Bound, EndsWhatDoesNotEnd) {
    const BoundRow& row = GetParam();
    // Starts an hour past the clock's epoch; the bound reads the time through this lambda, so the
    // test moves time without waiting.
    auto now = std::chrono::steady_clock::time_point{} + 1h;
    TransferBound bound(row.limit, [&now] { return now; });
    now += row.elapsed;
    bound.Seen(row.done, row.announced);
    EXPECT_EQ(bound.Exceeded(), row.exceeded);
    // Once exceeded, always: the transfer is being ended.
    now += 1h;
    // An hour later with no bytes done, an exceeded bound must still report exceeded.
    bound.Seen(0, row.announced);
    if (row.exceeded) {
        EXPECT_TRUE(bound.Exceeded());
    }
}

// With no announced size only time counts, and a zero limit acts as one second. With a size only
// bytes count, up to twice the size plus 64 KiB: 67536 is allowed for 1000. The last row shows
// that sum does not wrap near UINT64_MAX.
INSTANTIATE_TEST_SUITE_P(
    Rows, Bound,
    ::testing::Values(BoundRow{"UnknownSizeWithinTheLimitGoesOn", 600s, 599s, 1 << 20, 0, false},
                      BoundRow{"UnknownSizePastTheLimitEnds", 600s, 601s, 1 << 20, 0, true},
                      BoundRow{"ALimitBelowOneSecondCountsAsOne", 0s, 900ms, 10, 0, false},
                      BoundRow{"AnnouncedSizeIsNotTimed", 1s, 3600s, 1000, 1000, false},
                      BoundRow{"TypeAMayDoubleTheAnnouncedSize", 600s, 1s, 2 * 1000 + 64 * 1024, 1000, false},
                      BoundRow{"MoreThanTwiceTheAnnouncedSizeEnds", 600s, 1s, 2 * 1000 + 64 * 1024 + 1, 1000, true},
                      BoundRow{"AHugeAnnouncedSizeDoesNotOverflow", 600s, 1s, UINT64_MAX - 1, UINT64_MAX - 2,
                               false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quenbry
