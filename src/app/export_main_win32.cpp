// quenbry-export.exe: the chain of the window's button from a command line, for scheduled runs.
// Arguments come in UTF-16 and go on as UTF-8; text goes to a console as UTF-16 and to a file or
// a pipe (Task Scheduler, a redirection) as UTF-8.
#include <windows.h>

#include <string>
#include <vector>

#include "export/ExportRun.h"
#include "platform/Platform.h"
#include "platform/windows/WideText.h"

namespace {

using namespace quenbry;

void Line(DWORD which, const std::string& line) {
    HANDLE out = ::GetStdHandle(which);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
    const std::string text = line + "\r\n";
    DWORD mode = 0;
    DWORD written = 0;
    if (::GetConsoleMode(out, &mode)) {
        const std::wstring wide = win::WideFromUtf8(text);
        ::WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    } else {
        ::WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
}

LocalTime Now() {
    SYSTEMTIME t;
    ::GetLocalTime(&t);
    return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int k = 1; k < argc; ++k) args.push_back(win::Utf8FromWide(argv[k]));
    return RunExportProgram(args, Now(), Platform::Default(), BlockingWait(),
                            {.error = [](const std::string& text) { Line(STD_ERROR_HANDLE, text); },
                             .result = [](const std::string& text) { Line(STD_OUTPUT_HANDLE, text); }});
}
