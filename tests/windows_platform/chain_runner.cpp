// The whole chain of one button press on Windows, without the window: RunCsvWorkflow over
// ChainStages(Platform::Default()) and a console stand-in for the window that writes everything the
// run shows to a UTF-8 log, for the Linux-side tests that start this program under Wine against the
// real servers (tests/windows/test_windows_faults.cpp). rsh.exe is looked for beside this program,
// as beside quenbry-csv.exe.
//
//   chain_runner.exe --log FILE [--start 14DIGITS] [--end 14DIGITS] [--ftp-limit SECONDS]
//                    [--close-at N | --close-at-check | --close-in-wait-when FILE |
//                     --close-in-transfer-when FILE]
//                    [--excel PROGRAM | --no-excel] [--trust-new-host] run
//       one press in the working directory; --close-at N closes at the run's N-th event point,
//       --close-at-check while the check's message is up, --close-in-wait-when once FILE exists
//       during the wait (the fields are typed into first), --close-in-transfer-when once FILE
//       exists when a transfer asks whether to stop. --excel registers PROGRAM as Excel in
//       App Paths for the user for the run, --no-excel removes every such registration. In SSH
//       mode an unknown host key is refused unless --trust-new-host.
//   chain_runner.exe --log FILE [--close-after-ms N] [--settle-ms N] wait WORD...
//       StartProcess(WORDS), then WaitForExit over the same message-loop wait, after N ms of sleep
//       with --settle-ms; --close-after-ms closes the "window" N ms into the wait.
//
// Log lines: "button on|off", "status TEXT", "progress TEXT", "event N", "message TEXT", "typed",
// "closed", "wait wall=S cpu=S ended=yes|no", "started PID", "hostkey-question TEXT",
// "hostkey-changed TEXT", "after-close S" (a run the window's close ended: the seconds from the close
// to the run's return), "end status=TEXT button=on|off closing=0|1". Exit status 0 when the run came
// back, 2 for bad arguments.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "workflow/ChainStages.h"
#include "workflow/CsvWorkflow.h"
#include "fields/DateTimeRules.h"
#include "platform/Platform.h"
#include "platform/windows/WideText.h"
#include "platform/windows/WinHandles.h"
#ifdef QUENBRY_HAVE_SSH
#include "ssh/Libssh2Connector.h"
#endif

namespace {

using namespace quenbry;
using Clock = std::chrono::steady_clock;

constexpr const wchar_t* kAppPath = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\excel.exe";
// How often a wait that watches for a file looks for it.
constexpr DWORD kFileLookMs = 20;

struct FileClose {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};

// Every line is flushed: a run that hangs or dies still leaves what it did.
class Log {
public:
    bool Open(const std::wstring& path) {
        file_.reset(::_wfopen(path.c_str(), L"wb"));
        return file_ != nullptr;
    }
    void Line(const std::string& text) {
        if (!file_) return;
        std::fwrite(text.data(), 1, text.size(), file_.get());
        std::fputc('\n', file_.get());
        std::fflush(file_.get());
    }

private:
    std::unique_ptr<std::FILE, FileClose> file_;
};

double CpuSeconds() {
    FILETIME created, ended, kernel, user;
    if (!::GetProcessTimes(::GetCurrentProcess(), &created, &ended, &kernel, &user)) return 0;
    const auto seconds = [](const FILETIME& t) {
        return static_cast<double>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}

std::string Seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", s);
    return text;
}

bool Exists(const std::wstring& path) { return !path.empty() && ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

struct Options {
    std::wstring log;
    std::string start = "20240305080000";
    std::string end = "20240305093015";
    int ftpLimit = 1;
    int closeAt = 0;
    bool closeAtCheck = false;
    std::wstring closeInWaitWhen;
    std::wstring closeInTransferWhen;
    int closeAfterMs = -1;
    int settleMs = 0;
    std::wstring excel;
    bool noExcel = false;
    bool trustNewHost = false;
    std::string mode;
    std::vector<std::string> words;
};

// What a window is to the run, on a console: the fields' texts, the button, the status line, the
// check's message box and the wait in the message loop, each written to the log as it happens.
class ConsoleWindow final : public WorkflowWindow {
public:
    ConsoleWindow(Log& log, const Options& options) : log_(log), options_(options) {
        for (int row = 0; row < 2; ++row) {
            const std::string& digits = row == 0 ? options.start : options.end;
            std::size_t at = 0;
            for (int part = 0; part < DateTimePartCount; ++part) {
                const std::size_t width = part == Year ? 4 : 2;
                fields_[row][part] = digits.size() >= at + width ? digits.substr(at, width) : "";
                at += width;
            }
        }
    }

    void SetExecEnabled(bool enabled) override {
        button_ = enabled;
        log_.Line(enabled ? "button on" : "button off");
    }
    void SetStatus(const std::string& text) override {
        status_ = text;
        log_.Line("status " + text);
    }
    void ShowProgress(const std::string& statusText) override {
        if (statusText == status_) return;
        status_ = statusText;
        log_.Line("progress " + statusText);
    }
    bool ProcessEvents() override {
        ++eventPoints_;
        log_.Line("event " + std::to_string(eventPoints_));
        if (eventPoints_ == options_.closeAt) Close();
        Pump();
        return closing_;
    }
    bool Closing() override { return closing_; }
    std::int16_t CheckDateTime() override {
        const DateTimeCheck check = CheckFields(fields_);
        if (check.step == 0) return 0;
        log_.Line("message " + check.message);
        if (options_.closeAtCheck) Close();
        return -1;
    }
    DateTimeTexts FieldTexts() override { return fields_; }
    void ShowMessage(const std::string& text) override { log_.Line("message " + text); }
    bool Confirm(const std::string& text) override {
        log_.Line("question " + text);
        return true;
    }

    bool WaitHandlingEvents(Waitable what, std::chrono::milliseconds timeout) override {
        if (closing_) return false;
        HANDLE handle = what == kNoWaitable ? nullptr : reinterpret_cast<HANDLE>(what);
        const DWORD count = handle != nullptr ? 1 : 0;
        const bool forever = timeout.count() < 0;
        const Clock::time_point deadline = forever ? Clock::time_point::max() : Clock::now() + timeout;
        for (;;) {
            if (CloseRequested()) return false;
            DWORD ms = INFINITE;
            if (!forever) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
                ms = left <= 0 ? 0 : static_cast<DWORD>(left);
            }
            if (!options_.closeInWaitWhen.empty()) ms = std::min<DWORD>(ms, kFileLookMs);
            if (closeDeadline_ != Clock::time_point::max()) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(closeDeadline_ - Clock::now()).count();
                ms = std::min<DWORD>(ms, left <= 0 ? 0 : static_cast<DWORD>(left));
            }
            const DWORD woke = ::MsgWaitForMultipleObjects(count, count ? &handle : nullptr, FALSE, ms, QS_ALLINPUT);
            if (count == 1 && woke == WAIT_OBJECT_0) return true;
            if (woke == WAIT_OBJECT_0 + count) {
                Pump();
                continue;
            }
            // A handle that cannot be waited on: the caller looks at it itself.
            if (woke == WAIT_FAILED) return true;
            if (!forever && Clock::now() >= deadline) return !CloseRequested();
        }
    }

    // The "window" closes this long into the next wait.
    void CloseAfter(int ms) {
        if (ms >= 0) closeDeadline_ = Clock::now() + std::chrono::milliseconds(ms);
    }

    bool button() const { return button_; }
    const std::string& status() const { return status_; }
    // Seconds since the close; 0 while the window is open.
    double SinceClose() const {
        return closing_ ? std::chrono::duration<double>(Clock::now() - closedAt_).count() : 0.0;
    }

private:
    void Close() {
        if (closing_) return;
        closing_ = true;
        closedAt_ = Clock::now();
        log_.Line("closed");
    }
    // An operator typing into a field, then closing the window, during the wait; or closing it
    // during a transfer, which asks this too.
    bool CloseRequested() override {
        if (closing_) return true;
        if (Exists(options_.closeInTransferWhen)) {
            Close();
        } else if (Exists(options_.closeInWaitWhen)) {
            fields_[StartRow][Min] = "45";
            log_.Line("typed");
            Close();
        } else if (Clock::now() >= closeDeadline_) {
            Close();
        }
        return closing_;
    }
    static void Pump() {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }

    Log& log_;
    const Options& options_;
    DateTimeTexts fields_;
    std::string status_;
    bool button_ = true;
    bool closing_ = false;
    int eventPoints_ = 0;
    Clock::time_point closeDeadline_ = Clock::time_point::max();
    Clock::time_point closedAt_;
};

// The host key questions of an SSH run: written to the log, answered as --trust-new-host says.
class ConsolePrompt final : public HostKeyPrompt {
public:
    ConsolePrompt(Log& log, bool trust) : log_(log), trust_(trust) {}
    bool TrustNewHost(const std::string& message) override {
        log_.Line("hostkey-question " + OneLine(message));
        return trust_;
    }
    void ReportChangedHost(const std::string& message) override { log_.Line("hostkey-changed " + OneLine(message)); }

private:
    static std::string OneLine(std::string text) {
        std::replace(text.begin(), text.end(), '\n', ' ');
        return text;
    }
    Log& log_;
    bool trust_;
};

// The real stages, with the wait for the remote command timed.
class TimedStages final : public WorkflowStagesWrapper {
public:
    TimedStages(ChainStages& stages, Log& log) : WorkflowStagesWrapper(stages), stages_(stages), log_(log) {}
    std::int32_t StartRemoteCommand(const IniSettingsRecord& settings) override {
        const std::int32_t pid = stages_.StartRemoteCommand(settings);
        log_.Line("started " + std::to_string(pid));
        if (pid > 0) process_.reset(::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid)));
        return pid;
    }
    std::optional<int> WaitForExit(std::int32_t pid, EventWait& window) override {
        const double cpu = CpuSeconds();
        const Clock::time_point began = Clock::now();
        const std::optional<int> status = stages_.WaitForExit(pid, window);
        const double wall = std::chrono::duration<double>(Clock::now() - began).count();
        const bool ended = process_ && ::WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0;
        log_.Line("wait wall=" + Seconds(wall) + " cpu=" + Seconds(CpuSeconds() - cpu) +
                  " ended=" + (ended ? "yes" : "no") + " status=" + (status ? std::to_string(*status) : "none"));
        return status;
    }

private:
    ChainStages& stages_;
    Log& log_;
    win::UniqueHandle process_;
};

bool RegisterExcel(const Options& options) {
    if (options.noExcel) {
        for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
            const LSTATUS deleted = ::RegDeleteTreeW(root, kAppPath);
            if (deleted != ERROR_SUCCESS && deleted != ERROR_FILE_NOT_FOUND) return false;
        }
        return true;
    }
    if (options.excel.empty()) return true;
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, kAppPath, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS) {
        return false;
    }
    const LSTATUS set = ::RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(options.excel.c_str()),
                                         static_cast<DWORD>((options.excel.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);
    return set == ERROR_SUCCESS;
}

int RunButton(const Options& options, Log& log) {
    if (!RegisterExcel(options)) {
        std::fputs("chain_runner: cannot set Excel's App Paths entry\n", stderr);
        return 3;
    }
    using std::chrono::seconds;
    const seconds limit(options.ftpLimit);
    ConsolePrompt prompt(log, options.trustNewHost);
#ifdef QUENBRY_HAVE_SSH
    ssh::Libssh2Connector ssh;
    SshLink link{&ssh, &prompt};
#else
    SshLink link{nullptr, &prompt};
#endif
    ChainStages chain(Platform::Default(), {.reply = limit, .dataConnection = limit, .stall = limit}, link);
    TimedStages stages(chain, log);
    ConsoleWindow window(log, options);
    RunCsvWorkflow(window, stages);
    if (window.Closing()) log.Line("after-close " + Seconds(window.SinceClose()));
    // The prefix may be shared with other tests: no entry of ours outlives the run (Excel has been
    // started by now, or not at all).
    if (!options.excel.empty()) ::RegDeleteTreeW(HKEY_CURRENT_USER, kAppPath);
    log.Line("end status=" + window.status() + " button=" + (window.button() ? "on" : "off") +
             " closing=" + (window.Closing() ? "1" : "0"));
    return 0;
}

int RunWait(const Options& options, Log& log) {
    Platform& platform = Platform::Default();
    std::vector<ServerBytes> arguments;
    for (std::size_t k = 1; k < options.words.size(); ++k) arguments.emplace_back(options.words[k]);
    const std::int32_t pid = platform.StartProcess(options.words.front(), arguments);
    log.Line("started " + std::to_string(pid));
    if (pid <= 0) return 0;
    win::UniqueHandle process(::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid)));
    if (options.settleMs > 0) ::Sleep(static_cast<DWORD>(options.settleMs));
    ConsoleWindow window(log, options);
    window.CloseAfter(options.closeAfterMs);
    const double cpu = CpuSeconds();
    const Clock::time_point began = Clock::now();
    const std::optional<int> status = platform.WaitForExit(pid, window);
    const double wall = std::chrono::duration<double>(Clock::now() - began).count();
    const bool ended = process && ::WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0;
    log.Line("wait wall=" + Seconds(wall) + " cpu=" + Seconds(CpuSeconds() - cpu) + " ended=" + (ended ? "yes" : "no") +
             " status=" + (status ? std::to_string(*status) : "none"));
    return 0;
}

bool Parse(int argc, wchar_t** argv, Options& o) {
    for (int k = 1; k < argc; ++k) {
        const std::wstring a = argv[k];
        const auto value = [&]() -> std::wstring { return k + 1 < argc ? argv[++k] : L""; };
        const auto number = [&]() { return std::wcstol(value().c_str(), nullptr, 10); };
        if (a == L"--log") {
            o.log = value();
        } else if (a == L"--start") {
            o.start = win::Utf8FromWide(value());
        } else if (a == L"--end") {
            o.end = win::Utf8FromWide(value());
        } else if (a == L"--ftp-limit") {
            o.ftpLimit = static_cast<int>(number());
        } else if (a == L"--close-at") {
            o.closeAt = static_cast<int>(number());
        } else if (a == L"--close-at-check") {
            o.closeAtCheck = true;
        } else if (a == L"--close-in-wait-when") {
            o.closeInWaitWhen = value();
        } else if (a == L"--close-in-transfer-when") {
            o.closeInTransferWhen = value();
        } else if (a == L"--close-after-ms") {
            o.closeAfterMs = static_cast<int>(number());
        } else if (a == L"--settle-ms") {
            o.settleMs = static_cast<int>(number());
        } else if (a == L"--excel") {
            o.excel = value();
        } else if (a == L"--no-excel") {
            o.noExcel = true;
        } else if (a == L"--trust-new-host") {
            o.trustNewHost = true;
        } else if (a == L"run" || a == L"wait") {
            o.mode = win::Utf8FromWide(a);
            for (++k; k < argc; ++k) o.words.push_back(win::Utf8FromWide(argv[k]));
        } else {
            return false;
        }
    }
    return !o.log.empty() && (o.mode == "run" || (o.mode == "wait" && !o.words.empty()));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    Options options;
    if (!Parse(argc, argv, options)) {
        std::fputs("usage: chain_runner.exe --log FILE [options] run | wait WORD...\n", stderr);
        return 2;
    }
    Log log;
    if (!log.Open(options.log)) {
        std::fputs("chain_runner: cannot write the log\n", stderr);
        return 3;
    }
    return options.mode == "run" ? RunButton(options, log) : RunWait(options, log);
}
