// A child for the process tests. It writes, as UTF-8 lines, to the file named by QUENBRY_PROBE_OUT:
//   A:<each argument after its name, as the C runtime split the command line; with
//      QUENBRY_ARGUMENT_BYTES=1 each UTF-16 unit is a byte (Platform::StartProcess), else UTF-8>
//   E:<each environment entry>
//   I:<what standard input gave: "eof", "data", or "none">
//   L:<"inherited" when the handle in QUENBRY_PROBE_LEAK is a file of ours named leak.txt, else "absent">
// then sleeps QUENBRY_PROBE_SLEEP_MS milliseconds (0 without it).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "WinTestSupport.h"

namespace {

using quenbry::wintest::Env;
using quenbry::wintest::Utf8;

const char* InputState() {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (in == nullptr || in == INVALID_HANDLE_VALUE) return "none";
    char byte;
    DWORD got = 0;
    if (!ReadFile(in, &byte, 1, &got, nullptr)) return GetLastError() == ERROR_BROKEN_PIPE ? "eof" : "none";
    return got == 0 ? "eof" : "data";
}

const char* LeakState() {
    const std::wstring value = Env(L"QUENBRY_PROBE_LEAK");
    if (value.empty()) return "absent";
    HANDLE h = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(std::wcstoull(value.c_str(), nullptr, 10)));
    wchar_t path[MAX_PATH * 2];
    const DWORD n = GetFinalPathNameByHandleW(h, path, MAX_PATH * 2, 0);
    if (n == 0 || n >= MAX_PATH * 2) return "absent";
    return std::wstring(path).find(L"leak.txt") != std::wstring::npos ? "inherited" : "absent";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring out = Env(L"QUENBRY_PROBE_OUT");
    if (!out.empty()) {
        std::string text;
        const bool bytes = Env(L"QUENBRY_ARGUMENT_BYTES") == L"1";
        for (int k = 1; k < argc; ++k) {
            std::string argument;
            for (const wchar_t* unit = argv[k]; bytes && *unit != L'\0'; ++unit) {
                argument += static_cast<char>(static_cast<unsigned char>(*unit));
            }
            text += "A:" + (bytes ? argument : Utf8(argv[k])) + "\n";
        }
        if (wchar_t* block = GetEnvironmentStringsW()) {
            for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
                text += "E:" + Utf8(entry) + "\n";
            }
            FreeEnvironmentStringsW(block);
        }
        text += std::string("I:") + InputState() + "\n";
        text += std::string("L:") + LeakState() + "\n";
        if (!quenbry::wintest::WriteWhole(out, text)) return 2;
    }
    const std::wstring sleep = Env(L"QUENBRY_PROBE_SLEEP_MS");
    if (!sleep.empty()) Sleep(static_cast<DWORD>(std::wcstoul(sleep.c_str(), nullptr, 10)));
    return 0;
}
