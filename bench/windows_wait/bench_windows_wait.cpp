// CPU time of this process while it waits for a child: the platform's WaitForExit over a
// message-loop wait (MsgWaitForMultipleObjects), against polling GetExitCodeProcess with Sleep(0),
// the wait of the program this tool replaces.
//   bench_windows_wait.exe [SECONDS] [--rsh RSH.EXE HOST USER]
// SECONDS (10 by default, fractions allowed): how long the child takes. With --rsh the child is
// RSH.EXE HOST -l USER sleep SECONDS against a real rsh service, as in a run; without it, this
// program itself with --sleep.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "platform/windows/WinHandles.h"

namespace {

using quenbry::EventWait;
using quenbry::Waitable;

// What a window's wait does: sleeps in MsgWaitForMultipleObjects and handles each message that
// wakes it.
class MessageLoopWait final : public EventWait {
public:
    bool WaitHandlingEvents(Waitable what, std::chrono::milliseconds timeout) override {
        const DWORD ms = timeout.count() < 0 ? INFINITE : static_cast<DWORD>(timeout.count());
        HANDLE handle = reinterpret_cast<HANDLE>(what);
        const DWORD count = what == quenbry::kNoWaitable ? 0 : 1;
        const DWORD woke = ::MsgWaitForMultipleObjects(count, count ? &handle : nullptr, FALSE, ms, QS_ALLINPUT);
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) return false;
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        return woke != WAIT_FAILED;
    }
};

double Seconds(const FILETIME& t) {
    ULARGE_INTEGER v;
    v.LowPart = t.dwLowDateTime;
    v.HighPart = t.dwHighDateTime;
    return static_cast<double>(v.QuadPart) / 1e7;
}

double CpuSeconds() {
    FILETIME created, ended, kernel, user;
    if (!::GetProcessTimes(::GetCurrentProcess(), &created, &ended, &kernel, &user)) return 0;
    return Seconds(kernel) + Seconds(user);
}

double WallSeconds() {
    LARGE_INTEGER frequency, now;
    ::QueryPerformanceFrequency(&frequency);
    ::QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

std::wstring Self() {
    wchar_t path[MAX_PATH * 2];
    const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH * 2);
    return std::wstring(path, n);
}

std::string Utf8(const std::wstring& wide) {
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

void Print(const char* what, double cpu, double wall) {
    std::printf("%-44s wall %6.2f s  cpu %7.3f s  %6.2f %%\n", what, wall, cpu, wall > 0 ? 100.0 * cpu / wall : 0.0);
}

// The child's words: the remote command through rsh.exe, or this program sleeping.
std::vector<std::string> ChildWords(int argc, char** argv, int ms) {
    for (int k = 1; k + 3 < argc; ++k) {
        if (std::string(argv[k]) == "--rsh") {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%.3f", ms / 1000.0);
            return {argv[k + 1], argv[k + 2], "-l", argv[k + 3], std::string("sleep ") + seconds};
        }
    }
    return {Utf8(Self()), "--sleep", std::to_string(ms)};
}

std::wstring Wide(const std::string& utf8) {
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--sleep") {
        ::Sleep(static_cast<DWORD>(std::atoi(argv[2])));
        return 0;
    }
    const double seconds = argc > 1 && argv[1][0] != '-' ? std::atof(argv[1]) : 10.0;
    const int ms = static_cast<int>(seconds * 1000);
    const std::vector<std::string> words = ChildWords(argc, argv, ms);
    std::string child;
    for (std::size_t k = 0; k < words.size(); ++k) child += (k ? " " : "") + words[k];
    if (words.size() == 3) child = "this program sleeping " + words[2] + " ms";
    std::printf("child: %s\n", child.c_str());
    quenbry::Platform& platform = quenbry::Platform::Default();

    {
        MessageLoopWait window;
        const double cpu0 = CpuSeconds();
        const double wall0 = WallSeconds();
        std::vector<quenbry::ServerBytes> arguments;
        for (std::size_t k = 1; k < words.size(); ++k) arguments.emplace_back(words[k]);
        const std::int32_t pid = platform.StartProcess(words.front(), arguments);
        if (pid <= 0) return 1;
        platform.WaitForExit(pid, window);
        Print("WaitForExit, message-loop wait", CpuSeconds() - cpu0, WallSeconds() - wall0);
    }
    {
        // The same words on a command line; every word here needs quotes at most.
        std::wstring line;
        for (const std::string& w : words) line += (line.empty() ? L"\"" : L" \"") + Wide(w) + L"\"";
        const double cpu0 = CpuSeconds();
        const double wall0 = WallSeconds();
        STARTUPINFOW info{};
        info.cb = sizeof info;
        PROCESS_INFORMATION child{};
        if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &info,
                              &child)) {
            return 1;
        }
        quenbry::win::UniqueHandle process(child.hProcess);
        quenbry::win::UniqueHandle thread(child.hThread);
        DWORD code = STILL_ACTIVE;
        while (::GetExitCodeProcess(process.get(), &code) && code == STILL_ACTIVE) ::Sleep(0);
        Print("GetExitCodeProcess polled with Sleep(0)", CpuSeconds() - cpu0, WallSeconds() - wall0);
    }
    return 0;
}
