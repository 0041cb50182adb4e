#include "workflow/ChainStages.h"

#include "workflow/OpenWithExcel.h"
#include "server_exchange/FtpTransfer.h"
#include "server_exchange/RemoteProcessing.h"
#include "server_exchange/RequestFile.h"

namespace quenbry {

namespace {

// The remote command's wait wakes this often even when nothing arrives, so that a connection
// that died silently is noticed.
constexpr std::chrono::milliseconds kSshWaitWake{5000};

}  // namespace

ChainStages::ChainStages(Platform& platform, FtpTimeouts timeouts, SshLink ssh)
    : platform_(platform), timeouts_(timeouts), ssh_(ssh) {}

std::int16_t ChainStages::LoadSettings(IniSettingsRecord& settings) {
    std::int16_t result = LoadIniSettings();
    settings = IniSettings;
    if (result == 0 && settings.SSH.enabled &&
        (ssh_.connector == nullptr || ssh_.prompt == nullptr ||
         !ssh_.connector->KeyIsPrivate(SshLoginFrom(settings, timeouts_).key))) {
        result = -2;
    }
    return result;
}

std::int16_t ChainStages::MakeRequestFile(const DateTimeTexts& fields) { return WriteRequestFile(fields); }

UploadResult ChainStages::Upload(const IniSettingsRecord& settings, const std::string& localFolder,
                                 const std::string& localFile, const std::string& remoteFolder,
                                 const std::string& remoteFile, const std::string& deleteAfter,
                                 const FtpProgress& progress) {
    if (settings.SSH.enabled) {
        if (ssh_.connector == nullptr || ssh_.prompt == nullptr) return UploadResult::Failed;
        SshConnectError error = SshConnectError::None;
        if (!session_) session_ = ssh_.connector->Connect(SshLoginFrom(settings, timeouts_), *ssh_.prompt, error);
        if (!session_) return UploadResult::Failed;
        return SshUpload(*session_, localFolder, localFile, remoteFolder, remoteFile, deleteAfter, progress);
    }
    return FtpUpload(platform_, LoginFrom(settings, timeouts_), localFolder, localFile, remoteFolder, remoteFile,
                     deleteAfter, progress);
}

std::int32_t ChainStages::StartRemoteCommand(const IniSettingsRecord& settings) {
    if (settings.SSH.enabled) return session_ && session_->StartCommand(SshCommandLine(settings)) ? 0 : -1;
    return platform_.StartProcess(RshProgram, RshArguments(settings));
}

std::optional<int> ChainStages::WaitForExit(std::int32_t pid, EventWait& window) {
    if (!session_) return platform_.WaitForExit(pid, window);
    RemoteCommandState state;
    while ((state = session_->PollCommand()) == RemoteCommandState::Running) {
        if (!window.WaitHandlingEvents(session_->Signal(), kSshWaitWake)) return std::nullopt;
    }
    commandFailed_ = state != RemoteCommandState::Ended || session_->ExitStatus() != 0;
    return commandFailed_ ? 1 : 0;
}

bool ChainStages::RemoteCommandSucceeded() { return !commandFailed_; }

DownloadResult ChainStages::Download(const IniSettingsRecord& settings, const std::string& remoteFolder,
                                   const std::string& remoteFile, const std::string& localFolder,
                                   const std::string& localFile, const FtpProgress& progress) {
    if (settings.SSH.enabled) {
        if (!session_) return DownloadResult::Failed;
        return SshDownload(*session_, platform_, settings.FTP_SERVER.server.bytes(), remoteFolder, remoteFile, localFolder,
                           localFile, progress);
    }
    return FtpDownload(platform_, LoginFrom(settings, timeouts_), remoteFolder, remoteFile, localFolder, localFile,
                       progress);
}

std::int16_t ChainStages::OpenWithExcel(const std::filesystem::path& csv) {
    return quenbry::OpenWithExcel(platform_, csv);
}

}  // namespace quenbry
