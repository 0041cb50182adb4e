/*
 * Bounds a download whose progress arrives through Seen. Once a size is announced, Exceeded
 * compares the bytes done with a cap derived from that size; with none, it compares the clock with
 * a deadline fixed at construction. Once exceeded, the answer is kept.
 */
#include "server_exchange/TransferBound.h"

#include <algorithm>
#include <limits>

namespace quenbry {

namespace {

// Room beyond twice the announced size: a last line end, a size counted before a late append.
constexpr std::uint64_t kRoomBytes = 64 * 1024;
constexpr std::chrono::seconds kShortestLimit{1};

}  // namespace

TransferBound::TransferBound(std::chrono::seconds unknownSizeLimit, Clock clock) : clock_(std::move(clock)) {
    deadline_ = Now() + std::max(unknownSizeLimit, kShortestLimit);
}

std::chrono::steady_clock::time_point TransferBound::Now() const {
    return clock_ ? clock_() : std::chrono::steady_clock::now();
}

void TransferBound::Seen(std::uint64_t done, std::uint64_t announced) {
    done_ = std::max(done_, done);
    if (announced != 0) announced_ = announced;
}

bool TransferBound::Exceeded() {
    if (exceeded_) return true;
    if (announced_ != 0) {
        // Sizes too large to double plus kRoomBytes without wrapping get the largest cap.
        // Otherwise announced 1000 gives 1000*2+65536 = 67536, so 67537 bytes done exceeds.
        const std::uint64_t most = announced_ > (std::numeric_limits<std::uint64_t>::max() - kRoomBytes) / 2
                                       ? std::numeric_limits<std::uint64_t>::max()
                                       : announced_ * 2 + kRoomBytes;
        exceeded_ = done_ > most;
    } else {
        exceeded_ = Now() > deadline_;
    }
    return exceeded_;
}

}  // namespace quenbry
