/*
 * Runs one console export end to end. RunExportProgram parses the arguments, prints --help, or
 * enters the settings file's folder and builds the chain's stages. RunExport then drives
 * RunCsvWorkflow through a ConsoleWorkflowWindow, which stands in for the window, and through
 * ExportStages, which wraps the real stages. It turns the last status text, the date check's
 * refusal and the delivery seen by ExportStages into one ExportExit. Exceptions are caught at the
 * top, so the caller always gets a code.
 */
#include "export/ExportRun.h"

#include <exception>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "fields/DateTimeRules.h"
#include "platform/Utf8Path.h"
#include "workflow/ChainStages.h"

namespace quenbry {

namespace {

namespace fs = std::filesystem;

// The stages as the window's run has them, but the CSV goes where --output says, and the
// spreadsheet starts only when asked for.
class ExportStages final : public WorkflowStagesWrapper {
public:
    ExportStages(WorkflowStages& stages, const std::string& outputFile, bool open)
        : WorkflowStagesWrapper(stages), outputFile_(outputFile), open_(open) {}

    // The base load runs first, so the --output override is applied over what the settings file
    // says; a nonzero result leaves the settings as loaded. For example, an output of
    // /data/out/a.csv sets SAVE_PATH to /data/out and SAVE_FILE to a.csv.
    std::int16_t LoadSettings(IniSettingsRecord& settings) override {
        const std::int16_t result = WorkflowStagesWrapper::LoadSettings(settings);
        if (result == 0 && !outputFile_.empty()) {
            // Only the local side: the server's SAVE_FILE (its wire bytes) is still the one fetched.
            const fs::path output = PathFromUtf8(outputFile_);
            settings.SAVE_PATH.text = Utf8FromPath(output.parent_path());
            settings.SAVE_FILE.text = Utf8FromPath(output.filename());
        }
        return result;
    }
    // The workflow comes here once the CSV is saved, and only then.
    std::int16_t OpenWithExcel(const fs::path& csv) override {
        // The path is kept before the --open test, so a saved CSV counts as delivered whether or
        // not a spreadsheet is asked for.
        delivered_ = csv;
        if (!open_) return 0;
        opened_ = WorkflowStagesWrapper::OpenWithExcel(csv) != 0;
        return opened_ ? -1 : 0;
    }

    const std::optional<fs::path>& delivered() const { return delivered_; }
    bool opened() const { return opened_; }

private:
    std::string outputFile_;
    bool open_;
    std::optional<fs::path> delivered_;
    bool opened_ = false;
};

}  // namespace

// Both paths are made absolute before the current folder changes, because a relative --output
// names a place under the starting folder and would resolve elsewhere afterwards. The request is
// rewritten only once every step has succeeded, so a failure leaves it as given.
bool EnterSettingsFolder(ExportRequest& request, std::string& why) {
    std::error_code ec;
    const fs::path settings = fs::absolute(PathFromUtf8(request.settingsFile), ec);
    if (ec) {
        why = "cannot find the settings file '" + request.settingsFile + "': " + ec.message();
        return false;
    }
    fs::path output;
    if (!request.outputFile.empty()) {
        output = fs::absolute(PathFromUtf8(request.outputFile), ec);
        if (ec) {
            why = "cannot find the output file '" + request.outputFile + "': " + ec.message();
            return false;
        }
    }
    // For example, settings conf/q.ini, run from /home, becomes /home/conf/q.ini, and /home/conf
    // becomes the current folder.
    fs::current_path(settings.parent_path(), ec);
    if (ec) {
        why = "cannot enter the settings file's folder '" + Utf8FromPath(settings.parent_path()) + "': " + ec.message();
        return false;
    }
    request.settingsFile = Utf8FromPath(settings);
    if (!output.empty()) request.outputFile = Utf8FromPath(output);
    return true;
}

ConsoleWorkflowWindow::ConsoleWorkflowWindow(const DateTimeTexts& fields, EventWait& wait, LineSink error)
    : fields_(fields), wait_(wait), error_(std::move(error)) {}

void ConsoleWorkflowWindow::SetStatus(const std::string& text) {
    status_ = text;
    // Clearing the remembered progress lets the next progress text print even if it equals the one
    // shown before this status.
    progress_.clear();
    if (!text.empty()) error_(text);
}

void ConsoleWorkflowWindow::ShowProgress(const std::string& statusText) {
    // Repeated progress texts from a polling loop would flood the console, so only a change makes
    // a line.
    if (statusText == progress_) return;
    progress_ = statusText;
    error_(statusText);
}

std::int16_t ConsoleWorkflowWindow::CheckDateTime() {
    const DateTimeCheck check = CheckFields(fields_);
    if (check.step == 0) return 0;
    // The refusal is flagged here because RunExport maps it to ExitBadArguments directly instead
    // of going through the status text.
    checkRefused_ = true;
    error_(check.message);
    return -1;
}

void ConsoleWorkflowWindow::ShowMessage(const std::string& text) {
    // Storing the box text as the status makes it the text that ExitCodeForStatus maps at the end
    // of the run.
    status_ = text;
    error_(text);
}

bool ConsoleWorkflowWindow::Confirm(const std::string& text) {
    error_(text);
    return true;
}

bool ConsoleWorkflowWindow::WaitHandlingEvents(Waitable what, std::chrono::milliseconds timeout) {
    return wait_.WaitHandlingEvents(what, timeout);
}

ExportExit RunExport(const ExportRequest& request, WorkflowStages& stages, EventWait& wait,
                     const ExportOutput& output) {
    ConsoleWorkflowWindow window(request.fields, wait, output.error);
    ExportStages exportStages(stages, request.outputFile, request.open);
    RunCsvWorkflow(window, exportStages);
    // The refusal is tested first; after it the status text decides, and only an empty status,
    // which is ExitDelivered, reaches the delivery test.
    if (window.checkRefused()) return ExitBadArguments;
    const ExportExit code = ExitCodeForStatus(window.status());
    if (code != ExitDelivered) return code;
    // An empty final status without a saved CSV is not a delivery, so it becomes ExitUnexpected.
    if (!exportStages.delivered()) return ExitUnexpected;

    std::error_code ec;
    fs::path csv = fs::absolute(*exportStages.delivered(), ec);
    // If making the path absolute fails, the path as the workflow gave it is used;
    // lexically_normal then drops "." and ".." parts.
    if (ec) csv = *exportStages.delivered();
    // The path is printed before the --open test, so a caller still learns where the CSV is when
    // the exit code is ExitNotOpened.
    output.result(Utf8FromPath(csv.lexically_normal()));
    if (request.open && !exportStages.opened()) {
        output.error("quenbry-export: the spreadsheet program did not start");
        return ExitNotOpened;
    }
    return ExitDelivered;
}

namespace {

constexpr const char* kProgram = "quenbry-export: ";

ExportExit RunParsed(const std::vector<std::string>& args, const LocalTime& now, Platform& platform,
                     EventWait& wait, const ExportOutput& output) {
    ParsedArguments parsed = ParseExportArguments(args, now);
    if (!parsed.ok) {
        output.error(kProgram + parsed.error + " (--help shows the usage)");
        return ExitBadArguments;
    }
    ExportRequest& request = parsed.request;
    if (request.help) {
        // Line by line, so that each console ends them its own way.
        const std::string usage = ExportUsage();
        // For example, "a\nb\n" gives the lines "a" and "b": after the last line feed, from equals
        // the size and the loop stops without an empty line.
        for (std::size_t from = 0; from < usage.size();) {
            std::size_t end = usage.find('\n', from);
            if (end == std::string::npos) end = usage.size();
            output.result(usage.substr(from, end - from));
            from = end + 1;
        }
        return ExitDelivered;
    }
    std::string why;
    if (!EnterSettingsFolder(request, why)) {
        output.error(kProgram + why);
        return ExitSettings;
    }
    // The stages are built only after the folder change, so the settings and request files they
    // use by relative name are looked up there.
    ChainStages stages(platform, {}, {}, request.settingsFile);
    return RunExport(request, stages, wait, output);
}

}  // namespace

ExportExit RunExportProgram(const std::vector<std::string>& args, const LocalTime& now, Platform& platform,
                            EventWait& wait, const ExportOutput& output) {
    // Only std::exception is caught; its text becomes one error line under the program's prefix.
    try {
        return RunParsed(args, now, platform, wait, output);
    } catch (const std::exception& e) {
        output.error(kProgram + std::string(e.what()));
        return ExitUnexpected;
    }
}

}  // namespace quenbry
