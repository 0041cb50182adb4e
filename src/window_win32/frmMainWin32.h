#pragma once
// The tool's only window on Windows: the Qt window's controls, names, captions, layout and field
// behaviour in Win32 controls. One object per program; it owns its HWND and its fonts.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <array>
#include <cstdint>
#include <string>

#include "fields/DateTimeFields.h"
#include "fields/ControlTable.h"
#include "platform/Platform.h"

namespace quenbry {

class frmMainWin32 {
public:
    // Its runs use platform (which must outlive it) with the FTP time limits given.
    explicit frmMainWin32(Platform& platform = Platform::Default(), FtpTimeouts timeouts = {});
    ~frmMainWin32();
    frmMainWin32(const frmMainWin32&) = delete;
    frmMainWin32& operator=(const frmMainWin32&) = delete;

    // Builds the window, fills both date-time rows from one reading of `now`, centres it on its
    // monitor's work area and shows it with showCommand, the focus in txtYear_0. false (with
    // GetLastError) when a window could not be made.
    bool Create(HINSTANCE instance, const SYSTEMTIME& now, int showCommand);

    HWND hwnd() const { return hwnd_; }
    // A control by its table identifier; nullptr before Create or after the window is gone.
    HWND control(int id) const;

    // Hands one message of the thread's queue on: Tab, Shift+Tab and Space act on this window's
    // controls as in a dialog (Enter and Escape press nothing); everything else is translated and
    // dispatched.
    void Dispatch(MSG& msg);

    // True once the window has been asked to close (cmdEnd, the close box, Alt+F4) or is gone; it
    // never reopens. A close during a run hides the window and ends it when the run returns.
    bool Closing() const { return closing_; }

    DateTimeTexts FieldTexts() const;   // UTF-8, [row][part]
    // The check of the twelve fields: 0 when all pass; -1 after one modal box (OK only, no icon,
    // the window's title) with the first failing test's message.
    std::int16_t CheckDateTime();
    // Modal boxes in the check's style: text with OK; text with OK and Cancel (true for OK).
    void ShowMessage(const std::string& text);
    bool Confirm(const std::string& text);
    void SetExecEnabled(bool enabled);
    // Replaces the status line and paints it at once: a run blocks the window between its event points.
    void SetStatus(const std::string& text);

private:
    struct FieldState {
        frmMainWin32* owner = nullptr;
        DateTimePart part = Year;
        bool selectOnRelease = false;
        bool inContextMenu = false;
    };

    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK FieldProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                      DWORD_PTR state);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    bool CreateControls(HINSTANCE instance, const SYSTEMTIME& now);
    void ApplyDpi(unsigned dpi);
    void btnExec_Click();
    void RequestClose();

    Platform& platform_;
    FtpTimeouts timeouts_;
    HWND hwnd_ = nullptr;
    std::array<HWND, ui::kControls.size()> controls_{};
    std::array<std::array<FieldState, DateTimePartCount>, 2> fields_{};
    HFONT font_ = nullptr;
    HWND focusBeforeDeactivation_ = nullptr;
    bool closing_ = false;
    bool running_ = false;
};

}  // namespace quenbry
