// Linked into a Windows program that bench/run.py times from its start until its window is painted.
// When QUENBRY_BENCH_PAINTED names a file, a message hook of the main thread waits for the first
// message taken from the queue once a top-level window is visible, paints that window and all its
// controls at once (RedrawWindow with RDW_UPDATENOW: the controls' paints would otherwise come after
// any posted message), writes "painted <ns>" to the file, the wall clock in nanoseconds since 1970 (Wine's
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

BOOL CALLBACK VisibleTopLevel(HWND hwnd, LPARAM found) {
    if (!::IsWindowVisible(hwnd) || ::GetAncestor(hwnd, GA_ROOT) != hwnd) return TRUE;
    *reinterpret_cast<HWND*>(found) = hwnd;
    return FALSE;
}

// Wine calls the hook for the messages a thread takes from its queue but not for the WM_PAINT it
// makes up: the first message taken once a top-level window is visible is the moment to paint it.
// The probe's own WM_NULL, posted again while no window is visible, makes sure there is one; a
// program that shows its window before its loop meets it in the loop's first GetMessage.
LRESULT CALLBACK OnMessage(int code, WPARAM removal, LPARAM data) {
    if (code == HC_ACTION && removal == PM_REMOVE) {
        HWND shown = nullptr;
        ::EnumThreadWindows(::GetCurrentThreadId(), VisibleTopLevel, reinterpret_cast<LPARAM>(&shown));
        if (shown != nullptr) {
            ::RedrawWindow(shown, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
            ::GdiFlush();
            Report();
        }
        // A window that shows and then waits gets no message of its own: the probe's keeps coming.
        const MSG* msg = reinterpret_cast<const MSG*>(data);
        if (msg->hwnd == nullptr && msg->message == WM_NULL) ::PostThreadMessageW(::GetCurrentThreadId(), WM_NULL, 0, 0);
    }
    return ::CallNextHookEx(g_hook, code, removal, data);
}

const bool g_installed = [] {
    wchar_t file[MAX_PATH * 2];
    const DWORD n = ::GetEnvironmentVariableW(L"QUENBRY_BENCH_PAINTED", file, MAX_PATH * 2);
    if (n == 0 || n >= MAX_PATH * 2) return false;
    g_file.assign(file, n);
    g_hook = ::SetWindowsHookExW(WH_GETMESSAGE, OnMessage, nullptr, ::GetCurrentThreadId());
    return g_hook != nullptr && ::PostThreadMessageW(::GetCurrentThreadId(), WM_NULL, 0, 0);
}();

}  // namespace
