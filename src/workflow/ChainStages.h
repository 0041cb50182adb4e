#pragma once
// The stages of a run over the platform's services, with no window: the Qt window, the Win32
// window and the tests run the whole chain through this.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Platform.h"
#include "server_exchange/SshExchange.h"
#include "settings/Const.h"
#include "workflow/CsvWorkflow.h"

namespace quenbry {

// The SSH transport and the window's host key prompt, for settings that turn SSH on; without a
// connector such settings fail to load.
struct SshLink {
    SshConnector* connector = nullptr;
    HostKeyPrompt* prompt = nullptr;
};

class ChainStages final : public WorkflowStages {
public:
    // platform (and ssh's parts) must outlive the object; timeouts bound every FTP connection of
    // the run, and the one SSH connection, which lives from the upload to the end of the object;
    // settingsFile (UTF-8) is the settings file the run reads.
    explicit ChainStages(Platform& platform = Platform::Default(), FtpTimeouts timeouts = {}, SshLink ssh = {},
                         std::string settingsFile = IniFilePath);

    // Loads the settings file into IniSettings and hands the record on; in SSH mode a key that
    // others may read fails the load.
    std::int16_t LoadSettings(IniSettingsRecord& settings) override;
    // Writes ./Quenbry.dat from fields and the channel list of the settings file.
    std::int16_t MakeRequestFile(const DateTimeTexts& fields) override;
    UploadResult Upload(const IniSettingsRecord& settings, const std::string& localFolder,
                        const std::string& localFile, const std::string& remoteFolder, const std::string& remoteFile,
                        const std::string& deleteAfter, const FtpProgress& progress) override;
    // The rsh client with the words of settings' command line as server bytes, with no shell; in SSH
    // mode the same words over the run's connection (0 then stands for the remote command).
    std::int32_t StartRemoteCommand(const IniSettingsRecord& settings) override;
    std::optional<int> WaitForExit(std::int32_t pid, EventWait& window) override;
    // False when the SSH command ended with a status other than 0 or its connection was lost.
    bool RemoteCommandSucceeded() override;
    DownloadResult Download(const IniSettingsRecord& settings, const std::string& remoteFolder,
                          const std::string& remoteFile, const std::string& localFolder,
                          const std::string& localFile, const FtpProgress& progress) override;
    std::int16_t OpenWithExcel(const std::filesystem::path& csv) override;
    void StopTransfersWhen(FtpStop stop) override;
    // Locks .quenbry.lock in folder through the platform. The same name in every folder, so that a
    // working folder that is another run's SAVE_PATH is shared by both; a folder that is one this
    // object holds already (the working folder as SAVE_PATH) is not locked twice.
    bool LockFolder(const std::filesystem::path& folder) override;

private:
    Platform& platform_;
    FtpTimeouts timeouts_;
    SshLink ssh_;
    std::string settingsFile_;
    std::unique_ptr<SshSession> session_;   // SSH mode, from the upload on
    bool commandFailed_ = false;
    FtpStop stop_;
    std::vector<std::pair<std::filesystem::path, std::unique_ptr<FileLock>>> locks_;
};

}  // namespace quenbry
