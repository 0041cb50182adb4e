#include "window_win32/Win32WorkflowWindow.h"

#include "window_win32/frmMainWin32.h"

namespace quenbry {

bool Win32WorkflowWindow::HandleQueued() {
    MSG msg;
    while (!quit_ && ::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // The program's own loop must still see it to end.
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            quit_ = true;
            break;
        }
        window_.Dispatch(msg);
    }
    return !quit_;
}

void Win32WorkflowWindow::SetExecEnabled(bool enabled) {
    if (!Closing()) window_.SetExecEnabled(enabled);
}

void Win32WorkflowWindow::SetStatus(const std::string& text) {
    if (!Closing()) window_.SetStatus(text);
}

void Win32WorkflowWindow::ShowProgress(const std::string& statusText) { SetStatus(statusText); }

bool Win32WorkflowWindow::ProcessEvents() {
    HandleQueued();
    return Closing();
}

bool Win32WorkflowWindow::Closing() { return quit_ || window_.Closing() || window_.hwnd() == nullptr; }

std::int16_t Win32WorkflowWindow::CheckDateTime() { return Closing() ? -1 : window_.CheckDateTime(); }

DateTimeTexts Win32WorkflowWindow::FieldTexts() { return Closing() ? DateTimeTexts{} : window_.FieldTexts(); }

void Win32WorkflowWindow::ShowMessage(const std::string& text) {
    if (!Closing()) window_.ShowMessage(text);
}

bool Win32WorkflowWindow::Confirm(const std::string& text) { return !Closing() && window_.Confirm(text) && !Closing(); }

bool Win32WorkflowWindow::WaitHandlingEvents(Waitable what, std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    if (Closing()) return false;
    if (timeout == std::chrono::milliseconds(0)) return HandleQueued() && !Closing();
    const bool forever = timeout < std::chrono::milliseconds(0);
    const Clock::time_point deadline = forever ? Clock::time_point::max() : Clock::now() + timeout;
    HANDLE handle = what == kNoWaitable ? nullptr : reinterpret_cast<HANDLE>(what);
    const DWORD count = handle != nullptr ? 1 : 0;
    for (;;) {
        DWORD ms = INFINITE;
        if (!forever) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            ms = left <= 0 ? 0 : left >= static_cast<long long>(INFINITE) ? INFINITE - 1 : static_cast<DWORD>(left);
        }
        // MWMO_INPUTAVAILABLE: input that an earlier peek saw but left queued wakes it too.
        const DWORD woke = ::MsgWaitForMultipleObjectsEx(count, count ? &handle : nullptr, ms, QS_ALLINPUT,
                                                         MWMO_INPUTAVAILABLE);
        if (count == 1 && woke == WAIT_OBJECT_0) return !Closing();
        if (woke == WAIT_OBJECT_0 + count) {
            if (!HandleQueued() || Closing()) return false;
            continue;
        }
        // The time is up, or the handle cannot be waited on: the caller looks at it itself.
        return !Closing();
    }
}

}  // namespace quenbry
