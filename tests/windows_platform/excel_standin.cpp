// Stands in for Excel (and for the program registered for .csv): writes its command line and its
// arguments, as UTF-8 lines "C:" and "A:", to <its own path>.called.txt, then ends. With
// QUENBRY_STANDIN_ENVIRONMENT=1 in its environment it adds that environment, one "E:" line each.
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
    wchar_t wanted[4] = {};
    const bool environment = GetEnvironmentVariableW(L"QUENBRY_STANDIN_ENVIRONMENT", wanted, 4) == 1 && wanted[0] == L'1';
    if (wchar_t* block = environment ? GetEnvironmentStringsW() : nullptr) {
        for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) text += "E:" + Utf8(entry) + "\n";
        FreeEnvironmentStringsW(block);
    }
    return quenbry::wintest::WriteWhole(std::wstring(self) + L".called.txt", text) ? 0 : 3;
}
