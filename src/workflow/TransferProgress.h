#pragma once
// What the status line shows while a transfer runs: the stage's text, then how far it has come.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace quenbry {

// The amount in bytes below 1 KB ("0 B", "1023 B"), else with one decimal in KB, MB or GB (1024 to
// the next), rounded down so that the whole size shows only once all of it has come. With a total
// that is known (not 0) and not yet passed, both in the total's unit: "12.3 / 45.6 MB",
// "80 / 80 B"; a done beyond its total (a server that converts line ends) shows done alone.
std::string FormatTransferProgress(std::uint64_t done, std::uint64_t total);

// stage, a full-width blank, then FormatTransferProgress(done, total).
std::string TransferStatusText(const std::string& stage, std::uint64_t done, std::uint64_t total);

using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

// Turns one transfer's progress reports into status texts for show: the first once a report comes
// kProgressInterval or later after construction (a quick transfer shows none), then at most one
// per interval, and never the same text twice in a row. clock empty: the steady clock.
class ProgressLine {
public:
    static constexpr std::chrono::milliseconds kProgressInterval{250};

    using Show = std::function<void(const std::string& statusText)>;
    ProgressLine(std::string stage, Show show, MonotonicClock clock = {});

    void Report(std::uint64_t done, std::uint64_t total);

private:
    std::chrono::steady_clock::time_point Now() const;

    std::string stage_;
    Show show_;
    MonotonicClock clock_;
    std::chrono::steady_clock::time_point last_;
    std::string shown_;
};

}  // namespace quenbry
