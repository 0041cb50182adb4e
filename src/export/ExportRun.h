#pragma once
// One run of quenbry-export: the workflow of the window's button over a console in place of the
// window, and the exit status it ends with.
#include <functional>
#include <string>
#include <vector>

#include "export/ExportArguments.h"
#include "export/ExportExitCodes.h"
#include "platform/Platform.h"
#include "workflow/CsvWorkflow.h"

namespace quenbry {

// Takes one line of UTF-8 text, without its line end.
using LineSink = std::function<void(const std::string& line)>;

struct ExportOutput {
    LineSink error;    // status texts, progress, the check's message, what went wrong
    LineSink result;   // the saved CSV's path; the --help text, line by line
};

// Makes the request's settings and output files absolute against the current folder, then makes the
// settings file's folder the current one: the stages read the settings file and write the request
// file there, as the window does in its own. false, with why, when that folder cannot be entered
// (the current folder is then unchanged).
bool EnterSettingsFolder(ExportRequest& request, std::string& why);

// The window a run has on a console: the fields from the request, SetStatus and ShowProgress as
// lines on error (an empty status is no line), the check's message there too, the wait for the
// remote command on wait, and never closing.
class ConsoleWorkflowWindow final : public WorkflowWindow {
public:
    ConsoleWorkflowWindow(const DateTimeTexts& fields, EventWait& wait, LineSink error);

    void SetExecEnabled(bool) override {}
    void SetStatus(const std::string& text) override;
    void ShowProgress(const std::string& statusText) override;
    bool ProcessEvents() override { return false; }
    bool Closing() override { return false; }
    std::int16_t CheckDateTime() override;
    DateTimeTexts FieldTexts() override { return fields_; }
    // A box's text is a line on error and ends the run as its status; a question is answered OK,
    // since a scheduled run has nobody to ask.
    void ShowMessage(const std::string& text) override;
    bool Confirm(const std::string& text) override;
    bool WaitHandlingEvents(Waitable what, std::chrono::milliseconds timeout) override;

    const std::string& status() const { return status_; }   // the last status text set
    bool checkRefused() const { return checkRefused_; }

private:
    DateTimeTexts fields_;
    EventWait& wait_;
    LineSink error_;
    std::string status_;
    std::string progress_;
    bool checkRefused_ = false;
};

// Runs RunCsvWorkflow for the request over stages (whose settings file is the request's), the CSV
// going to the request's output file when it names one, and opened only with --open. On delivery
// the CSV's absolute path goes to result. The exit status: the check's refusal is
// ExitBadArguments, a failure the status text's code, an --open that started nothing ExitNotOpened.
ExportExit RunExport(const ExportRequest& request, WorkflowStages& stages, EventWait& wait,
                     const ExportOutput& output);

// The whole program once its arguments are UTF-8 and its clock is read: the command line (a fault
// in it is ExitBadArguments), --help, EnterSettingsFolder (ExitSettings), then RunExport over the
// chain's stages on platform. Every complaint is one line on error beginning "quenbry-export: "; an
// exception ends the run as ExitUnexpected instead of escaping.
ExportExit RunExportProgram(const std::vector<std::string>& args, const LocalTime& now, Platform& platform,
                            EventWait& wait, const ExportOutput& output);

}  // namespace quenbry
