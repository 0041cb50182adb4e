#include "workflow/ChainStages.h"

#include "workflow/OpenWithExcel.h"
#include "server_exchange/FtpTransfer.h"
#include "server_exchange/RemoteProcessing.h"
#include "server_exchange/RequestFile.h"

namespace quenbry {

ChainStages::ChainStages(Platform& platform, FtpTimeouts timeouts) : platform_(platform), timeouts_(timeouts) {}

std::int16_t ChainStages::LoadSettings(IniSettingsRecord& settings) {
    const std::int16_t result = LoadIniSettings();
    settings = IniSettings;
    return result;
}

std::int16_t ChainStages::MakeRequestFile(const DateTimeTexts& fields) { return WriteRequestFile(fields); }

UploadResult ChainStages::Upload(const IniSettingsRecord& settings, const std::string& localFolder,
                                 const std::string& localFile, const std::string& remoteFolder,
                                 const std::string& remoteFile, const std::string& deleteAfter,
                                 const FtpProgress& progress) {
    return FtpUpload(platform_, LoginFrom(settings, timeouts_), localFolder, localFile, remoteFolder, remoteFile,
                     deleteAfter, progress);
}

std::int32_t ChainStages::StartRemoteCommand(const IniSettingsRecord& settings) {
    return platform_.StartProcess(RshProgram, RshArguments(settings));
}

std::optional<int> ChainStages::WaitForExit(std::int32_t pid, EventWait& window) {
    return platform_.WaitForExit(pid, window);
}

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
