#pragma once
// The stages of a run over the platform's services, with no window: the Qt window, the Win32
// window and the tests run the whole chain through this.
#include "workflow/CsvWorkflow.h"
#include "platform/Platform.h"

namespace quenbry {

class ChainStages final : public WorkflowStages {
public:
    // platform must outlive the object; timeouts bound every FTP connection of the run.
    explicit ChainStages(Platform& platform = Platform::Default(), FtpTimeouts timeouts = {});

    // Loads ./Quenbry.ini into IniSettings and hands the record on.
    std::int16_t LoadSettings(IniSettingsRecord& settings) override;
    // Writes ./Quenbry.dat from fields and the channel list of ./Quenbry.ini.
    std::int16_t MakeRequestFile(const DateTimeTexts& fields) override;
    UploadResult Upload(const IniSettingsRecord& settings, const std::string& localFolder,
                        const std::string& localFile, const std::string& remoteFolder, const std::string& remoteFile,
                        const std::string& deleteAfter, const FtpProgress& progress) override;
    // The rsh client with the words of settings' command line as server bytes, with no shell.
    std::int32_t StartRemoteCommand(const IniSettingsRecord& settings) override;
    std::optional<int> WaitForExit(std::int32_t pid, EventWait& window) override;
    DownloadResult Download(const IniSettingsRecord& settings, const std::string& remoteFolder,
                          const std::string& remoteFile, const std::string& localFolder,
                          const std::string& localFile, const FtpProgress& progress) override;
    std::int16_t OpenWithExcel(const std::filesystem::path& csv) override;

private:
    Platform& platform_;
    FtpTimeouts timeouts_;
};

}  // namespace quenbry
