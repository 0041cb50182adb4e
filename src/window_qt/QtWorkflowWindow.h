#pragma once
// The workflow's view of the Qt window, and the wait that sleeps in Qt's event loop.
#include <QPointer>

#include <functional>

#include "workflow/CsvWorkflow.h"

namespace quenbry {

class frmMain;

// Handles Qt's events, sleeping in a nested event loop until a descriptor is readable, a time has
// passed, or the application quits (the wait then answers false). Closing the last window only
// posts the quit, and Qt drops a posted quit when a new loop starts: a wait of many short loops
// may never see it, so closing, asked before and after each loop, is what tells of the close.
class QtEventWait : public EventWait {
public:
    explicit QtEventWait(std::function<bool()> closing = {}) : closing_(std::move(closing)) {}
    bool WaitHandlingEvents(Waitable what, std::chrono::milliseconds timeout) override;

private:
    std::function<bool()> closing_;
};

// Lives for one run, inside btnExec's click. It holds the window weakly: once the window is
// closing or gone, Closing() says so and the workflow stops touching it.
class QtWorkflowWindow final : public WorkflowWindow {
public:
    explicit QtWorkflowWindow(frmMain& window);

    void SetExecEnabled(bool enabled) override;
    void SetStatus(const std::string& text) override;
    void ShowProgress(const std::string& statusText) override;
    bool ProcessEvents() override;
    bool Closing() override;
    // Handles Qt's pending events with all input swallowed but a close of the window (its close
    // box, a click or Space on cmdEnd); painting, timers and posted events go on as usual. The
    // window carries the property kTakesOnlyClose (true) meanwhile, so that what runs then can
    // tell these passes from the run's event points.
    bool CloseRequested() override;
    static constexpr const char* kTakesOnlyClose = "takesOnlyClose";
    std::int16_t CheckDateTime() override;
    DateTimeTexts FieldTexts() override;
    void ShowMessage(const std::string& text) override;
    bool Confirm(const std::string& text) override;
    bool WaitHandlingEvents(Waitable what, std::chrono::milliseconds timeout) override;

private:
    QPointer<frmMain> window_;
    QtEventWait wait_;
};

}  // namespace quenbry
