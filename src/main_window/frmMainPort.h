#pragma once
// The workflow's view of the real window and of the real stages.
#include <QPointer>

#include "main_window/CsvWorkflow.h"

namespace quenbry {

class frmMain;

// Lives for one run, inside btnExec's click. It holds the window weakly: once the window is
// closing or gone, Closing() says so and the workflow stops touching it.
class frmMainPort final : public WorkflowWindow, public WorkflowStages {
public:
    explicit frmMainPort(frmMain& window);

    void SetExecEnabled(bool enabled) override;
    void SetStatus(const std::string& text) override;
    bool ProcessEvents() override;
    bool Closing() override;
    std::int16_t CheckDateTime() override;

    std::int16_t LoadSettings(IniSettingsRecord& settings) override;
    std::int16_t MakeRequestFile() override;
    std::int16_t Upload(const std::string& localFolder, const std::string& localFile, const std::string& remoteFolder,
                        const std::string& remoteFile, const std::string& deleteAfter) override;
    std::int32_t StartRemoteCommand(const IniSettingsRecord& settings) override;
    void WaitForExit(std::int32_t pid) override;
    std::int16_t Download(const std::string& remoteFolder, const std::string& remoteFile,
                          const std::string& localFolder, const std::string& localFile) override;
    std::int16_t OpenWithExcel(const std::string& path) override;

private:
    QPointer<frmMain> window_;
};

}  // namespace quenbry
