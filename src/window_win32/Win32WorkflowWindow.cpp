#include "window_win32/Win32WorkflowWindow.h"

#include <algorithm>
#include <initializer_list>

#include "fields/ControlTable.h"
#include "window_win32/frmMainWin32.h"

namespace quenbry {

namespace {

constexpr int kPaintRounds = 16;

bool AnyOf(UINT message, std::initializer_list<UINT> kinds) {
    return std::find(kinds.begin(), kinds.end(), message) != kinds.end();
}

}  // namespace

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

bool Win32WorkflowWindow::CloseRequested() {
    if (Closing()) return true;
    MSG msg;
    if (::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE)) {
        // Left for the program's own loop, as HandleQueued does.
        quit_ = true;
        return true;
    }
    HWND window = window_.hwnd();
    HWND end = window_.control(ui::kIdEnd);
    // Hands on each message of one kind in the queue that `wanted` accepts; the others of that kind
    // are taken out and dropped.
    const auto take = [&](HWND from, UINT first, UINT last, auto wanted) {
        while (!Closing() && ::PeekMessageW(&msg, from, first, last, PM_REMOVE)) {
            // Not translated: a key must not come back as a character for some other control.
            if (wanted(msg)) ::DispatchMessageW(&msg);
        }
    };
    const auto all = [](const MSG&) { return true; };
    take(window, WM_CLOSE, WM_CLOSE, [&](const MSG& m) { return m.hwnd == window; });
    take(window, WM_SYSCOMMAND, WM_SYSCOMMAND,
         [&](const MSG& m) { return m.hwnd == window && (m.wParam & 0xfff0) == SC_CLOSE; });
    // The frame's presses: the close box's is tracked by the system, the others (a move, the
    // minimise box) are no use to a window that cannot move on before the transfer ends.
    take(window, WM_NCMOUSEMOVE, WM_NCMBUTTONDBLCLK, [&](const MSG& m) {
        return m.hwnd == window && m.wParam == HTCLOSE && AnyOf(m.message, {WM_NCLBUTTONDOWN, WM_NCLBUTTONUP});
    });
    take(nullptr, WM_SYSKEYDOWN, WM_SYSKEYDOWN, [&](const MSG& m) {
        return m.wParam == VK_F4 && (m.hwnd == window || ::IsChild(window, m.hwnd));
    });
    if (end != nullptr) {
        take(end, WM_MOUSEFIRST, WM_MOUSELAST, all);
        take(end, WM_KEYDOWN, WM_KEYUP, [](const MSG& m) {
            return m.wParam == VK_SPACE && AnyOf(m.message, {WM_KEYDOWN, WM_KEYUP});
        });
    }
    // A paint stays queued until its window has painted: a few rounds, so one that never does
    // cannot hold the transfer here.
    for (int k = 0; k < kPaintRounds && !Closing() && ::PeekMessageW(&msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE); ++k) {
        ::DispatchMessageW(&msg);
    }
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
