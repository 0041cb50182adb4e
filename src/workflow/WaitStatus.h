#pragma once
// What the status line shows while the server's extraction runs: the stage's text, then how long
// it has been running, refreshed each second while the window sleeps in its event loop.
#include <chrono>
#include <cstdint>
#include <string>

#include "platform/Platform.h"
#include "workflow/TransferProgress.h"   // MonotonicClock

namespace quenbry {

class WorkflowWindow;

// Whole seconds as the operator reads them: "0秒" to "59秒" under a minute, "1分00秒" to
// "59分59秒" under an hour (seconds two digits), then "1時間00分00秒" and on (minutes and seconds
// two digits, hours as many as they take).
std::string FormatElapsed(std::chrono::seconds elapsed);

// stage, a full-width blank, then FormatElapsed(elapsed).
std::string WaitStatusText(const std::string& stage, std::chrono::seconds elapsed);

// The window's wait, with the elapsed time put on its status line (WorkflowWindow::ShowProgress)
// each time another whole second has passed since construction: every wait given to the window is
// cut at the next whole second, so the line moves on even while nothing else happens, and the
// window still sleeps between (no polling). Texts are never shown twice in a row; none at second 0.
// clock empty: the steady clock.
class ElapsedWait final : public EventWait {
public:
    ElapsedWait(WorkflowWindow& window, std::string stage, MonotonicClock clock = {});
    bool WaitHandlingEvents(Waitable what, std::chrono::milliseconds timeout) override;

private:
    std::chrono::steady_clock::time_point Now() const;
    void ShowIfNewSecond();

    WorkflowWindow& window_;
    std::string stage_;
    MonotonicClock clock_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::seconds shown_{0};
};

}  // namespace quenbry
