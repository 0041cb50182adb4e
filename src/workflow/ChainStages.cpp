/*
 * Runs each stage of the chain for one run through the platform, choosing per stage between FTP
 * with rsh and SSH from the loaded settings. In SSH mode one session is opened by the first upload
 * and kept in session_. StartRemoteCommand, WaitForExit and Download then all use that session, so
 * they need the upload to have run first. The stop test given to StopTransfersWhen is handed to
 * every transfer. Folder locks stay in locks_ until the object ends.
 */
#include "workflow/ChainStages.h"

#include "workflow/OpenWithExcel.h"

#include <chrono>
#include <utility>

#include "platform/Utf8Path.h"
#include "server_exchange/FtpTransfer.h"
#include "server_exchange/RemoteProcessing.h"
#include "server_exchange/RequestFile.h"
#include "platform/Utf8Path.h"
#include "settings/Const.h"

namespace quenbry {

namespace {

// Beside the request file and the download; never removed, so a run never locks a new file of
// that name while another run still holds the old one.
constexpr const char* kLockFileName = ".quenbry.lock";

// The remote command's wait wakes this often even when nothing arrives, so that a connection
// that died silently is noticed.
constexpr std::chrono::milliseconds kSshWaitWake{5000};

}  // namespace

ChainStages::ChainStages(Platform& platform, FtpTimeouts timeouts, SshLink ssh, std::string settingsFile)
    : platform_(platform), timeouts_(timeouts), ssh_(ssh), settingsFile_(std::move(settingsFile)) {}

std::int16_t ChainStages::LoadSettings(IniSettingsRecord& settings) {
    // The record is loaded into the shared IniSettings and then copied out, so the copy reflects
    // this load even when it failed partway.
    std::int16_t result = LoadIniSettings(IniSettings, PathFromUtf8(settingsFile_));
    settings = IniSettings;
    // Only a successful load is turned into -2: SSH on with a missing connector or prompt, or with
    // a key that the connector does not report as private.
    if (result == 0 && settings.SSH.enabled &&
        (ssh_.connector == nullptr || ssh_.prompt == nullptr ||
         !ssh_.connector->KeyIsPrivate(SshLoginFrom(settings, timeouts_).key))) {
        result = -2;
    }
    return result;
}

std::int16_t ChainStages::MakeRequestFile(const DateTimeTexts& fields) {
    return WriteRequestFile(fields, settingsFile_);
}

UploadResult ChainStages::Upload(const IniSettingsRecord& settings, const std::string& localFolder,
                                 const std::string& localFile, const std::string& remoteFolder,
                                 const std::string& remoteFile, const std::string& deleteAfter,
                                 const FtpProgress& progress) {
    if (settings.SSH.enabled) {
        if (ssh_.connector == nullptr || ssh_.prompt == nullptr) return UploadResult::Failed;
        SshConnectError error = SshConnectError::None;
        // The connection is made only on the first SSH upload; later calls reuse it, and a failed
        // connect leaves session_ empty so Upload reports Failed.
        if (!session_) session_ = ssh_.connector->Connect(SshLoginFrom(settings, timeouts_), *ssh_.prompt, stop_, error);
        if (!session_) return UploadResult::Failed;
        return SshUpload(*session_, localFolder, localFile, remoteFolder, remoteFile, deleteAfter, progress, stop_);
    }
    return FtpUpload(platform_, LoginFrom(settings, timeouts_), localFolder, localFile, remoteFolder, remoteFile,
                     deleteAfter, progress, stop_);
}

std::int32_t ChainStages::StartRemoteCommand(const IniSettingsRecord& settings) {
    // Without a session from the upload this is -1; otherwise 0 when the command started.
    if (settings.SSH.enabled) return session_ && session_->StartCommand(SshCommandLine(settings)) ? 0 : -1;
    return platform_.StartProcess(RshProgram, RshArguments(settings));
}

std::optional<int> ChainStages::WaitForExit(std::int32_t pid, EventWait& window) {
    // An empty session_ means rsh mode, so pid is a real process for the platform to wait on.
    if (!session_) return platform_.WaitForExit(pid, window);
    RemoteCommandState state;
    while ((state = session_->PollCommand()) == RemoteCommandState::Running) {
        // A false from the window's wait ends the wait with no status and leaves commandFailed_ as
        // it was.
        if (!window.WaitHandlingEvents(session_->Signal(), kSshWaitWake)) return std::nullopt;
    }
    // For example, Ended with exit status 2 sets commandFailed_ and returns 1; any state other
    // than Ended also fails.
    commandFailed_ = state != RemoteCommandState::Ended || session_->ExitStatus() != 0;
    return commandFailed_ ? 1 : 0;
}

bool ChainStages::RemoteCommandSucceeded() { return !commandFailed_; }

DownloadResult ChainStages::Download(const IniSettingsRecord& settings, const std::string& remoteFolder,
                                   const std::string& remoteFile, const std::string& localFolder,
                                   const std::string& localFile, const FtpProgress& progress) {
    if (settings.SSH.enabled) {
        if (!session_) return DownloadResult::Failed;
        return SshDownload(*session_, platform_, SshLoginFrom(settings, timeouts_), remoteFolder, remoteFile, localFolder,
                           localFile, progress, stop_);
    }
    // Two PCs may share the server folder: the request is fetched back so that a CSV made for
    // another PC's request is never shown as this run's.
    const RequestCheck check{RequestFileName, PathFromUtf8(".") / PathFromUtf8(RequestFileName)};
    return FtpDownload(platform_, LoginFrom(settings, timeouts_), remoteFolder, remoteFile, localFolder, localFile,
                       progress, check, stop_);
}

void ChainStages::StopTransfersWhen(FtpStop stop) { stop_ = std::move(stop); }

std::int16_t ChainStages::OpenWithExcel(const std::filesystem::path& csv) {
    return quenbry::OpenWithExcel(platform_, csv);
}

bool ChainStages::LockFolder(const std::filesystem::path& folder) {
    for (const auto& held : locks_) {
        std::error_code error;
        // An error, such as a folder that does not exist, counts as not equivalent, so the lock is
        // tried anyway.
        if (std::filesystem::equivalent(held.first, folder, error)) return true;
    }
    std::unique_ptr<FileLock> lock;
    // An empty folder means the working directory, and "." is stored so that later equivalence
    // checks match it.
    const std::filesystem::path file = (folder.empty() ? std::filesystem::path(".") : folder) / kLockFileName;
    switch (platform_.TryLockFile(file, lock)) {
        case LockResult::Locked: locks_.emplace_back(folder.empty() ? "." : folder, std::move(lock)); return true;
        case LockResult::HeldElsewhere: return false;
        // Locking that the platform cannot offer does not stop the run; the folder then goes
        // unguarded and nothing is kept in locks_.
        case LockResult::Unavailable: return true;
    }
    return true;
}

}  // namespace quenbry
