#include "server_exchange/FtpTransfer.h"

#include <system_error>
#include <vector>

#include "platform/Utf8Path.h"
#include "server_exchange/TempName.h"

namespace quenbry {

namespace {

namespace fs = std::filesystem;

constexpr char kTempPrefix[] = ".quenbry-";
constexpr char kTempSuffix[] = ".part";
constexpr std::size_t kTempDigits = 8;

// The server's answers to the check after the delete: 550 "no such file" is the only proof that
// the file is gone (DELE's own 550 cannot tell a refusal from a missing file), 213 says it is there.
constexpr int kReplyNoSuchFile = 550;

bool IsTempName(const std::string& name) {
    const std::size_t prefix = sizeof kTempPrefix - 1;
    const std::size_t suffix = sizeof kTempSuffix - 1;
    if (name.size() != prefix + kTempDigits + suffix) return false;
    if (name.compare(0, prefix, kTempPrefix) != 0 || name.compare(prefix + kTempDigits, suffix, kTempSuffix) != 0)
        return false;
    for (std::size_t i = prefix; i < prefix + kTempDigits; ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// A download killed on its way leaves its temporary file behind; nothing else ever has that name.
// Folders and other odd entries of the name are left alone, and a link goes, never its target.
void RemoveLeftoverTemps(const fs::path& folder) {
    std::error_code ec;
    std::vector<fs::path> leftovers;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::file_type type = it->symlink_status(ec).type();
        if (ec) break;
        if ((type == fs::file_type::regular || type == fs::file_type::symlink) &&
            IsTempName(it->path().filename().string())) {
            leftovers.push_back(it->path());
        }
    }
    for (const fs::path& file : leftovers) fs::remove(file, ec);
}

}  // namespace

FtpLogin LoginFrom(const IniSettingsRecord& settings, const FtpTimeouts& timeouts) {
    return {settings.FTP_SERVER.server.bytes(), settings.FTP_PORT, settings.FTP_USER.server.bytes(),
            settings.FTP_PASSWORD.server.bytes(), timeouts};
}

UploadResult FtpUpload(Platform& platform, const FtpLogin& login, const std::string& localFolder,
                       const std::string& localFile, const std::string& remoteFolder, const std::string& remoteFile,
                       const std::string& deleteAfter, const FtpProgress& progress) {
    if (login.host.empty()) return UploadResult::Failed;
    FtpStoreJob job;
    job.progress = progress;
    job.folder = remoteFolder;
    job.remoteFile = remoteFile;
    job.localFile = PathFromUtf8(localFolder) / PathFromUtf8(localFile);
    // A folder given as the file, or no file at all, must not go out as an empty request.
    std::error_code ec;
    if (!fs::is_regular_file(job.localFile, ec)) return UploadResult::Failed;
    if (!deleteAfter.empty()) {
        // MDTM rather than SIZE: some servers refuse SIZE in type A, and every server here answers
        // MDTM of a missing file with 550 in either type.
        job.after.push_back("DELE " + deleteAfter);
        job.after.push_back("MDTM " + deleteAfter);
    }
    const FtpResult result = platform.FtpStore(login, job);
    if (!result.ok()) return UploadResult::Failed;
    if (deleteAfter.empty()) return UploadResult::Stored;
    // A store that stayed in the login folder sent neither command (nothing may be deleted outside
    // the folder), and the download would fall back to that folder too: no proof of absence there.
    if (!result.folderChanged || result.afterReplies.size() != job.after.size()) {
        return UploadResult::PreviousResultRemains;
    }
    return result.afterReplies.back() == kReplyNoSuchFile ? UploadResult::Stored
                                                          : UploadResult::PreviousResultRemains;
}

DownloadResult FtpDownload(Platform& platform, const FtpLogin& login, const std::string& remoteFolder,
                         const std::string& remoteFile, const std::string& localFolder, const std::string& localFile,
                         const FtpProgress& progress) {
    if (login.host.empty()) return DownloadResult::Failed;
    const fs::path target = PathFromUtf8(localFolder) / PathFromUtf8(localFile);
    std::error_code ec;
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    if (!fs::is_directory(folder, ec)) return DownloadResult::Failed;

    RemoveLeftoverTemps(folder);

    FtpRetrieveJob job;
    job.progress = progress;
    job.folder = remoteFolder;
    job.remoteFile = remoteFile;
    // A name of this download's own beside the target, so that the finished file replaces the
    // target in one rename. The platform creates the file new, so a name taken meanwhile fails the
    // call, never another file.
    job.localFile = FreeNameBeside(target, kTempPrefix, kTempDigits, kTempSuffix);
    if (job.localFile.empty()) return DownloadResult::Failed;
    DownloadResult result = platform.FtpRetrieve(login, job).ok() ? DownloadResult::Fetched : DownloadResult::Failed;
    if (result == DownloadResult::Fetched) {
        switch (platform.ReplaceFile(job.localFile, target)) {
            case ReplaceResult::Done: return DownloadResult::Fetched;
            case ReplaceResult::InUse: result = DownloadResult::TargetInUse; break;
            case ReplaceResult::Failed: result = DownloadResult::Failed; break;
        }
    }
    fs::remove(job.localFile, ec);
    return result;
}

}  // namespace quenbry
