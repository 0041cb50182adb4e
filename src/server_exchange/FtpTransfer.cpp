#include "server_exchange/FtpTransfer.h"

#include <cstdio>
#include <random>
#include <system_error>

#include "platform/Utf8Path.h"

namespace quenbry {

namespace {

namespace fs = std::filesystem;

constexpr int kTempNameAttempts = 16;

// A name of this download's own beside the target, so that the finished file can replace the
// target in one rename.
fs::path TempBeside(const fs::path& target, std::random_device& random) {
    char name[32];
    std::snprintf(name, sizeof name, ".quenbry-%08x.part", static_cast<unsigned>(random()));
    return target.parent_path() / name;
}

}  // namespace

FtpLogin LoginFrom(const IniSettingsRecord& settings, const FtpTimeouts& timeouts) {
    return {settings.FTP_SERVER.wire, settings.FTP_PORT, settings.FTP_USER.wire, settings.FTP_PASSWORD.wire,
            timeouts};
}

std::int16_t FtpUpload(Platform& platform, const FtpLogin& login, const std::string& localFolder,
                       const std::string& localFile, const std::string& remoteFolder, const std::string& remoteFile,
                       const std::string& deleteAfter) {
    if (login.host.empty()) return -1;
    FtpStoreJob job;
    job.folder = remoteFolder;
    job.remoteFile = remoteFile;
    job.localFile = PathFromUtf8(localFolder) / PathFromUtf8(localFile);
    // A folder given as the file, or no file at all, must not go out as an empty request.
    std::error_code ec;
    if (!fs::is_regular_file(job.localFile, ec)) return -1;
    if (!deleteAfter.empty()) job.after.push_back("DELE " + deleteAfter);
    return platform.FtpStore(login, job).ok() ? 0 : -1;
}

std::int16_t FtpDownload(Platform& platform, const FtpLogin& login, const std::string& remoteFolder,
                         const std::string& remoteFile, const std::string& localFolder, const std::string& localFile) {
    if (login.host.empty()) return -1;
    const fs::path target = PathFromUtf8(localFolder) / PathFromUtf8(localFile);
    std::error_code ec;
    if (!fs::is_directory(target.parent_path().empty() ? fs::path(".") : target.parent_path(), ec)) return -1;

    FtpRetrieveJob job;
    job.folder = remoteFolder;
    job.remoteFile = remoteFile;
    std::random_device random;
    int attempt = 0;
    do {
        job.localFile = TempBeside(target, random);
    } while (fs::exists(fs::symlink_status(job.localFile, ec)) && ++attempt < kTempNameAttempts);
    if (attempt == kTempNameAttempts) return -1;
    // The platform creates the file new, so a name taken meanwhile fails the call, never another file.
    bool fetched = platform.FtpRetrieve(login, job).ok();
    if (fetched) fetched = platform.ReplaceFile(job.localFile, target) == ReplaceResult::Done;
    if (!fetched) fs::remove(job.localFile, ec);
    return fetched ? 0 : -1;
}

}  // namespace quenbry
