#include "workflow/TransferProgress.h"

#include <utility>

namespace quenbry {

namespace {

constexpr std::uint64_t kStep = 1024;
constexpr const char* kUnits[] = {"B", "KB", "MB", "GB"};
constexpr int kLastUnit = 3;
// Between the stage's text and the amount: the stage texts are full-width, so is the gap.
constexpr const char* kGap = "　";

// The unit in which value shows as less than 1024 of it (or GB), as its power of 1024.
int UnitOf(std::uint64_t value) {
    int unit = 0;
    std::uint64_t scale = 1;
    while (unit < kLastUnit && value / scale >= kStep) {
        scale *= kStep;
        ++unit;
    }
    return unit;
}

std::uint64_t Scale(int unit) {
    std::uint64_t scale = 1;
    for (int i = 0; i < unit; ++i) scale *= kStep;
    return scale;
}

// value in the given unit: whole bytes, else one decimal rounded down.
std::string Amount(std::uint64_t value, int unit) {
    if (unit == 0) return std::to_string(value);
    const std::uint64_t scale = Scale(unit);
    // Only the remainder is multiplied, so that even the largest 64-bit value stays in range.
    const std::uint64_t tenths = (value % scale) * 10 / scale;
    return std::to_string(value / scale) + "." + std::to_string(tenths);
}

}  // namespace

std::string FormatTransferProgress(std::uint64_t done, std::uint64_t total) {
    if (total == 0 || done > total) {
        const int unit = UnitOf(done);
        return Amount(done, unit) + " " + kUnits[unit];
    }
    const int unit = UnitOf(total);
    return Amount(done, unit) + " / " + Amount(total, unit) + " " + kUnits[unit];
}

std::string TransferStatusText(const std::string& stage, std::uint64_t done, std::uint64_t total) {
    return stage + kGap + FormatTransferProgress(done, total);
}

ProgressLine::ProgressLine(std::string stage, Show show, MonotonicClock clock)
    : stage_(std::move(stage)), show_(std::move(show)), clock_(std::move(clock)), last_(Now()) {}

std::chrono::steady_clock::time_point ProgressLine::Now() const {
    return clock_ ? clock_() : std::chrono::steady_clock::now();
}

void ProgressLine::Report(std::uint64_t done, std::uint64_t total) {
    // Reports come many times a second; only the clock is read for those that show nothing.
    const auto now = Now();
    if (now - last_ < kProgressInterval) return;
    std::string text = TransferStatusText(stage_, done, total);
    if (text == shown_) return;
    show_(text);
    shown_ = std::move(text);
    last_ = now;
}

}  // namespace quenbry
