// quenbry-export.exe: the chain of the window's button from a command line, for scheduled runs.
// Arguments come in UTF-16 and go on as UTF-8; text goes to a console as UTF-16 and to a file or
// a pipe (Task Scheduler, a redirection) as UTF-8.
#include <windows.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "export/ExportArguments.h"
#include "export/ExportRun.h"
#include "platform/Platform.h"
#include "platform/windows/WideText.h"
#include "workflow/ChainStages.h"

namespace {

using namespace quenbry;

void Write(DWORD which, const std::string& text) {
    HANDLE out = ::GetStdHandle(which);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
    DWORD mode = 0;
    DWORD written = 0;
    if (::GetConsoleMode(out, &mode)) {
        const std::wstring wide = win::WideFromUtf8(text);
        ::WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    } else {
        ::WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
}

void Line(DWORD which, const std::string& text) { Write(which, text + "\r\n"); }

LocalTime Now() {
    SYSTEMTIME t;
    ::GetLocalTime(&t);
    return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

int Run(const std::vector<std::string>& args) {
    const auto error = [](const std::string& text) { Line(STD_ERROR_HANDLE, text); };
    ParsedArguments parsed = ParseExportArguments(args, Now());
    if (!parsed.ok) {
        error("quenbry-export: " + parsed.error + " (--help shows the usage)");
        return ExitBadArguments;
    }
    ExportRequest& request = parsed.request;
    if (request.help) {
        std::string usage = ExportUsage();
        for (std::size_t at = usage.find('\n'); at != std::string::npos; at = usage.find('\n', at + 2)) {
            usage.insert(at, 1, '\r');
        }
        Write(STD_OUTPUT_HANDLE, usage);
        return ExitDelivered;
    }
    std::string why;
    if (!EnterSettingsFolder(request, why)) {
        error("quenbry-export: " + why);
        return ExitSettings;
    }
    ChainStages stages(Platform::Default(), {}, {}, request.settingsFile);
    return RunExport(request, stages, BlockingWait(),
                     {.error = error, .result = [](const std::string& path) { Line(STD_OUTPUT_HANDLE, path); }});
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    try {
        std::vector<std::string> args;
        for (int k = 1; k < argc; ++k) args.push_back(win::Utf8FromWide(argv[k]));
        return Run(args);
    } catch (const std::exception& e) {
        Line(STD_ERROR_HANDLE, std::string("quenbry-export: ") + e.what());
        return ExitUnexpected;
    }
}
