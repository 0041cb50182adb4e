/*
 * Formats elapsed time for the status line and wraps the window's event wait. Each wait is cut at
 * the next whole second since construction. After a wait for which the window returns true, the
 * line is redrawn once per new second. The start time and the last second shown are the only
 * state.
 */
#include "workflow/WaitStatus.h"

#include <algorithm>
#include <cstdio>

#include "workflow/CsvWorkflow.h"

namespace quenbry {

namespace {

// Separates the stage from the time, as it does from a transfer's amount.
const char* const kFullWidthBlank = "\u3000";

std::string TwoDigits(long long value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02lld", value);
    return text;
}

}  // namespace

std::string FormatElapsed(std::chrono::seconds elapsed) {
    // Negative durations count as 0. For example, 3725 s splits into 1 h, 2 min and 5 s and shows
    // as "1時間02分05秒".
    const long long total = std::max<long long>(elapsed.count(), 0);
    const long long hours = total / 3600;
    const long long minutes = total / 60 % 60;
    const long long seconds = total % 60;
    if (hours > 0) return std::to_string(hours) + "時間" + TwoDigits(minutes) + "分" + TwoDigits(seconds) + "秒";
    if (minutes > 0) return std::to_string(minutes) + "分" + TwoDigits(seconds) + "秒";
    return std::to_string(seconds) + "秒";
}

std::string WaitStatusText(const std::string& stage, std::chrono::seconds elapsed) {
    return stage + kFullWidthBlank + FormatElapsed(elapsed);
}

ElapsedWait::ElapsedWait(WorkflowWindow& window, std::string stage, MonotonicClock clock)
    : window_(window), stage_(std::move(stage)), clock_(std::move(clock)), start_(Now()) {}

std::chrono::steady_clock::time_point ElapsedWait::Now() const {
    return clock_ ? clock_() : std::chrono::steady_clock::now();
}

bool ElapsedWait::WaitHandlingEvents(Waitable what, std::chrono::milliseconds timeout) {
    using std::chrono::milliseconds;
    const auto since = std::chrono::duration_cast<milliseconds>(Now() - start_);
    // Until the next whole second, at least 1 ms so that a clock standing still cannot spin the loop.
    const milliseconds toNextSecond = std::max(milliseconds(1000 - since.count() % 1000), milliseconds(1));
    // A negative timeout means no limit, so the cut alone applies. For example, 2300 ms since
    // start leaves 700 ms, so a 5000 ms timeout becomes 700.
    const milliseconds cut = timeout < milliseconds::zero() ? toNextSecond : std::min(timeout, toNextSecond);
    const bool open = window_.WaitHandlingEvents(what, cut);
    if (open) ShowIfNewSecond();
    return open;
}

void ElapsedWait::ShowIfNewSecond() {
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(Now() - start_);
    // Elapsed time is rounded down to whole seconds and shown_ starts at 0, so second 0 never
    // shows. Each later second shows at most once, even when several waits end within it.
    if (elapsed <= shown_) return;
    shown_ = elapsed;
    window_.ShowProgress(WaitStatusText(stage_, elapsed));
}

}  // namespace quenbry
