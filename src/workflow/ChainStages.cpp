#include "workflow/ChainStages.h"

#include "workflow/OpenWithExcel.h"

#include <utility>

#include "platform/Utf8Path.h"
#include "server_exchange/FtpTransfer.h"
#include "server_exchange/RemoteProcessing.h"
#include "server_exchange/RequestFile.h"

namespace quenbry {

ChainStages::ChainStages(Platform& platform, FtpTimeouts timeouts, std::string settingsFile)
    : platform_(platform), timeouts_(timeouts), settingsFile_(std::move(settingsFile)) {}

std::int16_t ChainStages::LoadSettings(IniSettingsRecord& settings) {
    const std::int16_t result = LoadIniSettings(IniSettings, PathFromUtf8(settingsFile_));
    settings = IniSettings;
    return result;
}

std::int16_t ChainStages::MakeRequestFile(const DateTimeTexts& fields) {
    return WriteRequestFile(fields, settingsFile_);
}

UploadResult ChainStages::Upload(const IniSettingsRecord& settings, const std::string& localFolder,
                                 const std::string& localFile, const std::string& remoteFolder,
                                 const std::string& remoteFile, const std::string& deleteAfter,
                                 const FtpProgress& progress) {
    return FtpUpload(platform_, LoginFrom(settings, timeouts_), localFolder, localFile, remoteFolder, remoteFile,
                     deleteAfter, progress);
}

std::int32_t ChainStages::StartRemoteCommand(const IniSettingsRecord& settings) {
    return platform_.StartProcess(SplitCommandWords(BuildRshCommandLine(settings)));
}

void ChainStages::WaitForExit(std::int32_t pid, EventWait& window) { platform_.WaitForExit(pid, window); }

DownloadResult ChainStages::Download(const IniSettingsRecord& settings, const std::string& remoteFolder,
                                   const std::string& remoteFile, const std::string& localFolder,
                                   const std::string& localFile, const FtpProgress& progress) {
    return FtpDownload(platform_, LoginFrom(settings, timeouts_), remoteFolder, remoteFile, localFolder, localFile,
                       progress);
}

std::int16_t ChainStages::OpenWithExcel(const std::filesystem::path& csv) {
    return quenbry::OpenWithExcel(platform_, csv);
}

}  // namespace quenbry
