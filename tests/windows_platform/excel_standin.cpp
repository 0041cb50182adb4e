// Stands in for Excel: writes its command line and its arguments, as UTF-8 lines, to
// <its own path>.called.txt, then ends.
#include <windows.h>

#include <string>

#include "WinTestSupport.h"

using quenbry::wintest::Utf8;

int wmain(int argc, wchar_t** argv) {
    wchar_t self[MAX_PATH * 2];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH * 2);
    if (n == 0 || n >= MAX_PATH * 2) return 2;
    std::string text = "C:" + Utf8(GetCommandLineW()) + "\n";
    for (int k = 1; k < argc; ++k) text += "A:" + Utf8(argv[k]) + "\n";
    return quenbry::wintest::WriteWhole(std::wstring(self) + L".called.txt", text) ? 0 : 3;
}
