// quenbry-csv.exe: the window, run from the folder that holds Quenbry.ini.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <commctrl.h>

#include "window_win32/frmMainWin32.h"
#include "platform/windows/WideText.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
    // The manifest asks for common controls 6; the classes are registered here before any is made.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&controls);

    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    quenbry::frmMainWin32 window;
    if (!window.Create(instance, now, showCommand)) {
        const std::wstring title = quenbry::win::WideFromUtf8(quenbry::ui::kWindowTitle);
        ::MessageBoxW(nullptr, L"ウィンドウを作成できません。", title.c_str(), MB_OK | MB_ICONERROR);
        return 1;
    }
    MSG msg{};
    for (;;) {
        const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) break;
        if (got == -1) return 1;
        window.Dispatch(msg);
    }
    return static_cast<int>(msg.wParam);
}
