// The reference for the Windows program's start: a bare Win32 window of the same size with the
// same controls and captions (a frame per row with six fields and six unit labels, the hint, the
// two buttons and the status line) and the same manifest, plain controls and nothing else: no
// clock fill, no field behaviour, no font choice, no DPI scaling, no centring. PaintedProbe.cpp
// reports when it is painted.
#include <windows.h>
#include <commctrl.h>

namespace {

// The program's layout in pixels at 96 dpi (its twips divided by 15).
struct Part {
    const wchar_t* unit;
    int fieldLeft;
    int fieldWidth;
    int labelLeft;
    int maxLength;
};
constexpr Part kParts[] = {{L"年", 8, 33, 45, 4},  {L"月", 61, 18, 83, 2},   {L"日", 99, 18, 122, 2},
                           {L"時", 157, 18, 176, 2}, {L"分", 192, 18, 211, 2}, {L"秒", 227, 18, 246, 2}};

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        ::PostQuitMessage(0);
        return 0;
    }
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND Child(HWND parent, const wchar_t* cls, const wchar_t* text, DWORD style, int x, int y, int w, int h,
           DWORD exStyle = 0) {
    return ::CreateWindowExW(exStyle, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent, nullptr,
                             ::GetModuleHandleW(nullptr), nullptr);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&controls);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = L"BareWindow";
    if (::RegisterClassExW(&wc) == 0) return 1;
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    RECT outer{0, 0, 443, 255};
    ::AdjustWindowRectEx(&outer, style, FALSE, 0);
    HWND window = ::CreateWindowExW(0, wc.lpszClassName, L"毎秒データCSVファイル化機能", style, CW_USEDEFAULT,
                                    CW_USEDEFAULT, outer.right - outer.left, outer.bottom - outer.top, nullptr,
                                    nullptr, instance, nullptr);
    if (window == nullptr) return 1;
    Child(window, WC_STATICW, L"開始日時・終了日時を入力後に「CSVファイル作成」ボタンを押して下さい。", SS_LEFT, 8, 8,
          425, 17);
    const wchar_t* frames[] = {L"開始日時", L"終了日時"};
    for (int row = 0; row < 2; ++row) {
        const int fx = row == 0 ? 8 : 6;
        const int fy = row == 0 ? 32 : 99;
        Child(window, WC_BUTTONW, frames[row], BS_GROUPBOX, fx, fy, 278, 52);
        for (const Part& part : kParts) {
            HWND field = Child(window, WC_EDITW, L"00", WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, fx + part.fieldLeft,
                               fy + 19, part.fieldWidth, 18);
            ::SendMessageW(field, EM_SETLIMITTEXT, part.maxLength, 0);
            Child(window, WC_STATICW, part.unit, SS_LEFT, fx + part.labelLeft, fy + 22, 17, 16);
        }
    }
    Child(window, WC_BUTTONW, L"CSVファイル作成", WS_TABSTOP | BS_PUSHBUTTON, 6, 166, 433, 41);
    Child(window, WC_STATICW, L"", SS_LEFT, 6, 218, 327, 26);
    Child(window, WC_BUTTONW, L"終了", WS_TABSTOP | BS_PUSHBUTTON, 349, 214, 89, 33);
    ::ShowWindow(window, showCommand);
    ::UpdateWindow(window);
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (!::IsDialogMessageW(window, &msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
    return 0;
}
