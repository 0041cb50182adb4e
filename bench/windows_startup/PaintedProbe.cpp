// Linked into a Windows program that bench/run.py times from its start until its window is painted.
// When QUENBRY_BENCH_PAINTED names a file, a message hook of the main thread waits for the first
// WM_PAINT of a visible top-level window, paints that window and all its controls at once
// (RedrawWindow with RDW_UPDATENOW: the controls' paints would otherwise come after any posted
// message), writes "painted <ns>" to the file, the wall clock in nanoseconds since 1970 (Wine's
// clock is the Linux one, which the driver reads), and ends the program. Without the variable it
// installs nothing. It needs nothing of the program: it starts from a static initialiser.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::wstring g_file;
HHOOK g_hook = nullptr;

long long UnixNs() {
    FILETIME now{};
    ::GetSystemTimePreciseAsFileTime(&now);
    const long long ticks = (static_cast<long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    constexpr long long kUnixEpochTicks = 116444736000000000LL;   // 1970-01-01 in 100 ns since 1601
    return (ticks - kUnixEpochTicks) * 100;
}

void Report() {
    char line[64];
    const int n = std::snprintf(line, sizeof line, "painted %lld\n", UnixNs());
    HANDLE file = ::CreateFileW(g_file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) ::ExitProcess(3);
    DWORD written = 0;
    const BOOL ok = ::WriteFile(file, line, static_cast<DWORD>(n), &written, nullptr);
    ::CloseHandle(file);
    ::ExitProcess(ok && written == static_cast<DWORD>(n) ? 0 : 3);
}

LRESULT CALLBACK OnMessage(int code, WPARAM removal, LPARAM data) {
    if (code == HC_ACTION && removal == PM_REMOVE) {
        const MSG* msg = reinterpret_cast<const MSG*>(data);
        if (msg->message == WM_PAINT && msg->hwnd != nullptr && ::GetAncestor(msg->hwnd, GA_ROOT) == msg->hwnd &&
            ::IsWindowVisible(msg->hwnd)) {
            ::RedrawWindow(msg->hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
            ::GdiFlush();
            Report();
        }
    }
    return ::CallNextHookEx(g_hook, code, removal, data);
}

const bool g_installed = [] {
    wchar_t file[MAX_PATH * 2];
    const DWORD n = ::GetEnvironmentVariableW(L"QUENBRY_BENCH_PAINTED", file, MAX_PATH * 2);
    if (n == 0 || n >= MAX_PATH * 2) return false;
    g_file.assign(file, n);
    g_hook = ::SetWindowsHookExW(WH_GETMESSAGE, OnMessage, nullptr, ::GetCurrentThreadId());
    return g_hook != nullptr;
}();

}  // namespace
