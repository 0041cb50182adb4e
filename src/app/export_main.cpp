// quenbry-export: the chain of the window's button from a command line, for scheduled runs.
#include <cstdio>
#include <ctime>
#include <exception>
#include <string>
#include <vector>

#include "export/ExportArguments.h"
#include "export/ExportRun.h"
#include "platform/Platform.h"
#include "workflow/ChainStages.h"

namespace {

using namespace quenbry;

void Line(std::FILE* stream, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

LocalTime Now() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

int Run(const std::vector<std::string>& args) {
    const auto error = [](const std::string& text) { Line(stderr, text); };
    ParsedArguments parsed = ParseExportArguments(args, Now());
    if (!parsed.ok) {
        error("quenbry-export: " + parsed.error + " (--help shows the usage)");
        return ExitBadArguments;
    }
    ExportRequest& request = parsed.request;
    if (request.help) {
        std::fputs(ExportUsage().c_str(), stdout);
        return ExitDelivered;
    }
    std::string why;
    if (!EnterSettingsFolder(request, why)) {
        error("quenbry-export: " + why);
        return ExitSettings;
    }
    ChainStages stages(Platform::Default(), {}, {}, request.settingsFile);
    return RunExport(request, stages, BlockingWait(),
                     {.error = error, .result = [](const std::string& path) { Line(stdout, path); }});
}

}  // namespace

int main(int argc, char* argv[]) {
    try {
        return Run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& e) {
        Line(stderr, std::string("quenbry-export: ") + e.what());
        return ExitUnexpected;
    }
}
