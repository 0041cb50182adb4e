#pragma once
// The workflow's view of the Win32 window, and the wait that sleeps in the message loop.
#include "workflow/CsvWorkflow.h"

namespace quenbry {

class frmMainWin32;

// Lives for one run, inside btnExec's click. The window object outlives it; once the window is
// closing, Closing() says so and nothing here touches its controls any more.
// A WM_QUIT met while handling messages is put back for the program's own loop and counts as closing.
class Win32WorkflowWindow final : public WorkflowWindow {
public:
    explicit Win32WorkflowWindow(frmMainWin32& window) : window_(window) {}

    void SetExecEnabled(bool enabled) override;
    void SetStatus(const std::string& text) override;
    void ShowProgress(const std::string& statusText) override;   // as SetStatus
    // Handles every message already queued, paints included, then answers Closing().
    bool ProcessEvents() override;
    bool Closing() override;
    // Takes from the queue only a close of the window (a press on its close box, SC_CLOSE, Alt+F4,
    // WM_CLOSE, the mouse or Space on cmdEnd) and hands it on, with paints; other input stays queued
    // for the next event point, except other presses on the frame, which are dropped.
    bool CloseRequested() override;
    std::int16_t CheckDateTime() override;
    DateTimeTexts FieldTexts() override;
    void ShowMessage(const std::string& text) override;
    bool Confirm(const std::string& text) override;
    // Sleeps in MsgWaitForMultipleObjectsEx on `what` (a HANDLE) and the queue, handling messages as
    // they come, until `what` is signalled (true), the timeout passes (true) or the window is
    // closing (false). A timeout of 0 handles what is queued and returns.
    bool WaitHandlingEvents(Waitable what, std::chrono::milliseconds timeout) override;

private:
    bool HandleQueued();   // false when WM_QUIT came
    frmMainWin32& window_;
    bool quit_ = false;
};

}  // namespace quenbry
