// quenbry-export: the chain of the window's button from a command line, for scheduled runs.
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "export/ExportRun.h"
#include "platform/Platform.h"

namespace {

using namespace quenbry;

// Writes the text and a line end, then flushes, so each status line reaches a pipe or log file as
// it happens rather than when the buffer fills.
void Line(std::FILE* stream, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

LocalTime Now() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // std::tm counts years from 1900 and months from 0, hence the offsets to give a calendar date.
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

}  // namespace

int main(int argc, char* argv[]) {
    return RunExportProgram(std::vector<std::string>(argv + 1, argv + argc), Now(), Platform::Default(),
                            BlockingWait(),
                            {.error = [](const std::string& text) { Line(stderr, text); },
                             .result = [](const std::string& text) { Line(stdout, text); }});
}
