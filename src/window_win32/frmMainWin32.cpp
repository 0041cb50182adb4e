#include "window_win32/frmMainWin32.h"

#include <commctrl.h>
#include <imm.h>

#include <cwchar>

#include "workflow/ChainStages.h"
#include "fields/DateTimeRules.h"
#include "window_win32/Win32WorkflowWindow.h"
#include "platform/windows/WideText.h"
#include "window_win32/HostKeyMessageBox.h"
#ifdef QUENBRY_HAVE_SSH
#include "ssh/Libssh2Connector.h"
#endif

namespace quenbry {

namespace {

using win32ui::ControlKind;
using win32ui::ControlSpec;
using win32ui::kControls;

constexpr const wchar_t* kClassName = L"QuenbryFrmMain";
// No WS_CLIPCHILDREN: a group box paints only its edge and caption, the window its inside.
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr DWORD kExStyle = WS_EX_CONTROLPARENT;
constexpr UINT_PTR kFieldSubclassId = 1;
constexpr int kYearMaxLength = 4;
constexpr int kOtherMaxLength = 2;
constexpr int kFontPoints = 9;
constexpr int kFieldMargin = 1;   // pixels at 96 dpi, on the left only
// The Japanese UI faces in the order a Japanese Windows has them: MS UI Gothic up to Windows 10,
// Yu Gothic UI and Meiryo UI beside or instead of it.
constexpr const wchar_t* kFontFaces[] = {L"MS UI Gothic", L"Yu Gothic UI", L"Meiryo UI"};

// The whole text, the caret at its start: a year fills its field's width under larger fonts, and a
// caret at the end would scroll its first digit out of sight.
void SelectAll(HWND field) {
    ::SendMessageW(field, EM_SETSEL, static_cast<WPARAM>(::GetWindowTextLengthW(field)), 0);
}

bool KeyDown(int key) { return (::GetKeyState(key) & 0x8000) != 0; }

int CALLBACK FaceFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
    *reinterpret_cast<bool*>(found) = true;
    return 0;
}

bool FaceInstalled(const wchar_t* face) {
    HDC dc = ::GetDC(nullptr);
    if (dc == nullptr) return false;
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    wcsncpy_s(wanted.lfFaceName, face, _TRUNCATE);
    bool found = false;
    ::EnumFontFamiliesExW(dc, &wanted, FaceFound, reinterpret_cast<LPARAM>(&found), 0);
    ::ReleaseDC(nullptr, dc);
    return found;
}

// The UI font at dpi: the first Japanese UI face present, else the system's message font.
HFONT MakeUiFont(unsigned dpi) {
    static const wchar_t* const face = [] {
        for (const wchar_t* f : kFontFaces) {
            if (FaceInstalled(f)) return f;
        }
        return static_cast<const wchar_t*>(nullptr);
    }();
    LOGFONTW font{};
    if (face != nullptr) {
        font.lfHeight = -::MulDiv(kFontPoints, static_cast<int>(dpi), 72);
        font.lfWeight = FW_NORMAL;
        font.lfCharSet = SHIFTJIS_CHARSET;
        font.lfQuality = DEFAULT_QUALITY;
        wcsncpy_s(font.lfFaceName, face, _TRUNCATE);
    } else {
        NONCLIENTMETRICSW metrics{};
        metrics.cbSize = sizeof metrics;
        if (!::SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi)) return nullptr;
        font = metrics.lfMessageFont;
    }
    return ::CreateFontIndirectW(&font);
}

std::wstring WindowText(HWND hwnd) {
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(hwnd)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
    return text;
}

std::size_t IndexOf(int id) {
    for (std::size_t k = 0; k < kControls.size(); ++k) {
        if (kControls[k].id == id) return k;
    }
    return kControls.size();
}

// "YYYYMMDD hhnnss" cut into the six parts of a row.
std::array<std::wstring, DateTimePartCount> ClockParts(const SYSTEMTIME& now) {
    const unsigned values[DateTimePartCount] = {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
    std::array<std::wstring, DateTimePartCount> parts;
    for (int p = 0; p < DateTimePartCount; ++p) {
        wchar_t text[8];
        std::swprintf(text, 8, p == Year ? L"%04u" : L"%02u", values[p]);
        parts[p] = text;
    }
    return parts;
}

}  // namespace

frmMainWin32::frmMainWin32(Platform& platform, FtpTimeouts timeouts) : platform_(platform), timeouts_(timeouts) {}

frmMainWin32::~frmMainWin32() {
    if (hwnd_ != nullptr) ::DestroyWindow(hwnd_);
    if (font_ != nullptr) ::DeleteObject(font_);
}

HWND frmMainWin32::control(int id) const {
    const std::size_t k = IndexOf(id);
    return k < controls_.size() ? controls_[k] : nullptr;
}

bool frmMainWin32::Create(HINSTANCE instance, const SYSTEMTIME& now, int showCommand) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.hIcon = static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
    wc.hIconSm = static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                                 ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON), 0));
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kClassName;
    if (::RegisterClassExW(&wc) == 0 && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;

    const std::wstring title = win::WideFromUtf8(win32ui::kWindowTitle);
    // Made hidden at some size, so that its monitor, and with it the DPI, is known before the layout.
    hwnd_ = ::CreateWindowExW(kExStyle, kClassName, title.c_str(), kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, this);
    if (hwnd_ == nullptr) return false;
    if (!CreateControls(instance, now)) return false;

    const unsigned dpi = ::GetDpiForWindow(hwnd_);
    ApplyDpi(dpi);
    RECT outer{0, 0, win32ui::TwipsToPixels(win32ui::kClientWidthTwips, dpi),
               win32ui::TwipsToPixels(win32ui::kClientHeightTwips, dpi)};
    ::AdjustWindowRectExForDpi(&outer, kStyle, FALSE, kExStyle, dpi);
    const int width = outer.right - outer.left;
    const int height = outer.bottom - outer.top;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    int left = 0;
    int top = 0;
    if (::GetMonitorInfoW(::MonitorFromWindow(hwnd_, MONITOR_DEFAULTTOPRIMARY), &monitor)) {
        const RECT& work = monitor.rcWork;
        left = work.left + (work.right - work.left - width) / 2;
        top = work.top + (work.bottom - work.top - height) / 2;
    }
    ::SetWindowPos(hwnd_, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);

    focusBeforeDeactivation_ = control(win32ui::FieldId(StartRow, Year));
    ::ShowWindow(hwnd_, showCommand);
    ::UpdateWindow(hwnd_);
    ::SetFocus(focusBeforeDeactivation_);
    return true;
}

bool frmMainWin32::CreateControls(HINSTANCE instance, const SYSTEMTIME& now) {
    const auto clock = ClockParts(now);
    for (std::size_t k = 0; k < kControls.size(); ++k) {
        const ControlSpec& c = kControls[k];
        const wchar_t* cls = WC_STATICW;
        DWORD style = WS_CHILD | WS_VISIBLE;
        std::wstring caption = win::WideFromUtf8(c.caption);
        switch (c.kind) {
            case ControlKind::Label: style |= SS_LEFT | SS_NOPREFIX; break;
            case ControlKind::Frame: cls = WC_BUTTONW; style |= BS_GROUPBOX; break;
            case ControlKind::Field:
                cls = WC_EDITW;
                // A one-pixel edge as in the Qt window: a sunken edge takes two of a year's 33 pixels.
                style |= WS_TABSTOP | WS_BORDER | ES_LEFT | ES_AUTOHSCROLL;
                caption = clock[c.part];
                break;
            case ControlKind::Button:
                cls = WC_BUTTONW;
                // BS_PUSHBUTTON, never BS_DEFPUSHBUTTON: Enter in a field must press nothing.
                style |= WS_TABSTOP | BS_PUSHBUTTON;
                break;
        }
        HWND hwnd = ::CreateWindowExW(0, cls, caption.c_str(), style, 0, 0, 0, 0, hwnd_,
                                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(c.id)), instance, nullptr);
        if (hwnd == nullptr) return false;
        controls_[k] = hwnd;
        if (c.kind != ControlKind::Field) continue;

        FieldState& state = fields_[c.row][c.part];
        state.owner = this;
        state.part = static_cast<DateTimePart>(c.part);
        ::SendMessageW(hwnd, EM_SETLIMITTEXT, c.part == Year ? kYearMaxLength : kOtherMaxLength, 0);
        // No input context: the IME never opens on a field, and what it would compose is full-width.
        ::ImmAssociateContext(hwnd, nullptr);
        if (!::SetWindowSubclass(hwnd, FieldProc, kFieldSubclassId, reinterpret_cast<DWORD_PTR>(&state))) return false;
    }
    return true;
}

void frmMainWin32::ApplyDpi(unsigned dpi) {
    HFONT font = MakeUiFont(dpi);
    for (std::size_t k = 0; k < kControls.size(); ++k) {
        const win32ui::PixelRect r = win32ui::ClientRect(kControls[k], dpi);
        ::MoveWindow(controls_[k], r.left, r.top, r.width, r.height, FALSE);
        if (font != nullptr) ::SendMessageW(controls_[k], WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        if (kControls[k].kind == ControlKind::Field) {
            // The font's own margins leave no room for a year's four digits in the field's width.
            const int margin = ::MulDiv(kFieldMargin, static_cast<int>(dpi), 96);
            ::SendMessageW(controls_[k], EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(margin, 0));
        }
    }
    if (font != nullptr) {
        if (font_ != nullptr) ::DeleteObject(font_);
        font_ = font;
    }
    ::InvalidateRect(hwnd_, nullptr, TRUE);
}

void frmMainWin32::Dispatch(MSG& msg) {
    if (hwnd_ != nullptr && (msg.message == WM_KEYDOWN || msg.message == WM_CHAR) &&
        (msg.wParam == VK_RETURN || msg.wParam == VK_ESCAPE) && (msg.hwnd == hwnd_ || ::IsChild(hwnd_, msg.hwnd))) {
        // The dialog keys would press OK or Cancel (the window has neither) or a focused button: Enter
        // and Escape press nothing, as in the Qt window. The control still sees them.
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
        return;
    }
    if (hwnd_ != nullptr && ::IsDialogMessageW(hwnd_, &msg)) return;
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
}

DateTimeTexts frmMainWin32::FieldTexts() const {
    DateTimeTexts texts;
    for (int row : {StartRow, EndRow}) {
        for (int p = 0; p < DateTimePartCount; ++p) {
            texts[row][p] = win::Utf8FromWide(WindowText(control(win32ui::FieldId(row, p))));
        }
    }
    return texts;
}

std::int16_t frmMainWin32::CheckDateTime() {
    const DateTimeCheck check = CheckFields(FieldTexts());
    if (check.step == 0) return 0;
    const std::wstring text = win::WideFromUtf8(check.message);
    const std::wstring title = WindowText(hwnd_);
    ::MessageBoxW(hwnd_, text.c_str(), title.c_str(), MB_OK);
    return -1;
}

void frmMainWin32::SetExecEnabled(bool enabled) {
    HWND button = control(win32ui::kIdExec);
    // A disabled control cannot keep the focus: it moves on to the next one, as in the Qt window.
    if (!enabled && ::GetFocus() == button) ::SetFocus(::GetNextDlgTabItem(hwnd_, button, FALSE));
    ::EnableWindow(button, enabled ? TRUE : FALSE);
}

void frmMainWin32::SetStatus(const std::string& text) {
    HWND label = control(win32ui::kIdMsg);
    ::SetWindowTextW(label, win::WideFromUtf8(text).c_str());
    ::UpdateWindow(label);
}

void frmMainWin32::btnExec_Click() {
    // A click that reached a disabled button (BM_CLICK, a queued click) starts no second run.
    if (running_ || closing_) return;
    running_ = true;
    {
        Win32WorkflowWindow window(*this);
        HostKeyMessageBox hostKeys(hwnd_);
#ifdef QUENBRY_HAVE_SSH
        ssh::Libssh2Connector ssh;
        ChainStages stages(platform_, timeouts_, {&ssh, &hostKeys});
#else
        // Built without libssh2: settings that turn SSH on fail to load.
        ChainStages stages(platform_, timeouts_, {nullptr, &hostKeys});
#endif
        RunCsvWorkflow(window, stages);
    }
    running_ = false;
    if (closing_ && hwnd_ != nullptr) ::DestroyWindow(hwnd_);
}

void frmMainWin32::RequestClose() {
    closing_ = true;
    // A run still holds the window's controls: it only stops being shown until the run returns.
    if (running_) {
        ::ShowWindow(hwnd_, SW_HIDE);
    } else {
        ::DestroyWindow(hwnd_);
    }
}

LRESULT CALLBACK frmMainWin32::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* self = static_cast<frmMainWin32*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->hwnd_ = hwnd;
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<frmMainWin32*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self == nullptr) return ::DefWindowProcW(hwnd, message, wParam, lParam);
    return self->Handle(message, wParam, lParam);
}

LRESULT frmMainWin32::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            if (HIWORD(wParam) == BN_CLICKED && lParam != 0) {
                if (LOWORD(wParam) == win32ui::kIdExec) btnExec_Click();
                if (LOWORD(wParam) == win32ui::kIdEnd) RequestClose();
            }
            return 0;
        case WM_ACTIVATE:
            // The focus of a plain window is not kept over a switch to another window as a dialog's is.
            if (LOWORD(wParam) == WA_INACTIVE) {
                HWND focus = ::GetFocus();
                if (focus != nullptr && ::IsChild(hwnd_, focus)) focusBeforeDeactivation_ = focus;
            } else if (focusBeforeDeactivation_ != nullptr && ::IsWindowEnabled(focusBeforeDeactivation_)) {
                ::SetFocus(focusBeforeDeactivation_);
            }
            return 0;
        case WM_DPICHANGED: {
            ApplyDpi(HIWORD(wParam));
            const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
            ::SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                           suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_CLOSE:
            RequestClose();
            return 0;
        case WM_DESTROY:
            closing_ = true;
            ::PostQuitMessage(0);
            return 0;
        case WM_NCDESTROY: {
            const LRESULT result = ::DefWindowProcW(hwnd_, message, wParam, lParam);
            ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
            hwnd_ = nullptr;
            controls_.fill(nullptr);
            return result;
        }
        default: return ::DefWindowProcW(hwnd_, message, wParam, lParam);
    }
}

LRESULT CALLBACK frmMainWin32::FieldProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                         DWORD_PTR stateData) {
    FieldState& state = *reinterpret_cast<FieldState*>(stateData);
    switch (message) {
        case WM_CHAR: {
            const bool digit = wParam >= L'0' && wParam <= L'9';
            // Ctrl+H is a backspace too; Ctrl+V, Ctrl+X, Ctrl+Z and Ctrl+C arrive here as control characters.
            const bool backspace = wParam == VK_BACK && !KeyDown(VK_CONTROL);
            if (!digit && !backspace) return 0;
            break;
        }
        case WM_KEYDOWN:
            // Shift+Insert pastes, Ctrl+Insert copies and Shift+Delete cuts without a character.
            if (wParam == VK_INSERT && (KeyDown(VK_SHIFT) || KeyDown(VK_CONTROL))) return 0;
            if (wParam == VK_DELETE && KeyDown(VK_SHIFT)) return 0;
            break;
        case WM_SYSKEYDOWN:
        case WM_SYSCHAR:
            if (wParam == VK_BACK) return 0;   // Alt+Backspace undoes
            break;
        case WM_PASTE:
            // The context menu's Paste is the one way in.
            if (!state.inContextMenu) return 0;
            break;
        case WM_CONTEXTMENU: {
            state.inContextMenu = true;
            const LRESULT result = ::DefSubclassProc(hwnd, message, wParam, lParam);
            state.inContextMenu = false;
            return result;
        }
        case WM_IME_CHAR:
        case WM_IME_COMPOSITION:
        case WM_IME_STARTCOMPOSITION:
            // Input-method text is full-width or composed: none of it may pass.
            return 0;
        case WM_SETFOCUS: {
            const LRESULT result = ::DefSubclassProc(hwnd, message, wParam, lParam);
            if (!state.inContextMenu) {
                SelectAll(hwnd);
                // The press that brought the focus goes on to place the caret: select again on its release.
                state.selectOnRelease = KeyDown(VK_LBUTTON);
            }
            return result;
        }
        case WM_LBUTTONUP: {
            const LRESULT result = ::DefSubclassProc(hwnd, message, wParam, lParam);
            if (state.selectOnRelease) {
                state.selectOnRelease = false;
                SelectAll(hwnd);
            }
            return result;
        }
        case WM_KILLFOCUS: {
            const LRESULT result = ::DefSubclassProc(hwnd, message, wParam, lParam);
            state.selectOnRelease = false;
            if (!state.inContextMenu) {
                const std::string text = win::Utf8FromWide(WindowText(hwnd));
                const std::string filled = ZeroFill(text, MinDigits(state.part));
                if (filled != text) ::SetWindowTextW(hwnd, win::WideFromUtf8(filled).c_str());
                // Typing left the caret at the end, the text scrolled by it where the field is narrow.
                ::SendMessageW(hwnd, EM_SETSEL, 0, 0);
                ::SendMessageW(hwnd, EM_SCROLLCARET, 0, 0);
            }
            return result;
        }
        case WM_NCDESTROY: ::RemoveWindowSubclass(hwnd, FieldProc, kFieldSubclassId); break;
        default: break;
    }
    return ::DefSubclassProc(hwnd, message, wParam, lParam);
}

}  // namespace quenbry
