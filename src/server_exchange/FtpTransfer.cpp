#include "server_exchange/FtpTransfer.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/FtpPolicy.h"
#include "platform/Utf8Path.h"
#include "server_exchange/TempName.h"
#include "server_exchange/TransferBound.h"

namespace quenbry {

namespace {

namespace fs = std::filesystem;

constexpr char kTempPrefix[] = ".quenbry-";
constexpr char kTempSuffix[] = ".part";
constexpr std::size_t kTempDigits = 8;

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
    FtpTimeouts limits = timeouts;
    if (settings.FTP_TRANSFER_LIMIT > 0) limits.transfer = std::chrono::seconds(settings.FTP_TRANSFER_LIMIT);
    return {settings.FTP_SERVER.server.bytes(), settings.FTP_PORT, settings.FTP_USER.server,
            settings.FTP_PASSWORD.server, limits};
}

namespace {

// Whether `file` is proven absent from `folder` after a delete that did not say it was done. A 550
// to DELE or to MDTM may be a refusal as well as "no such file", so neither proves anything; but a
// file the server refuses to RETR cannot be delivered by the download either. The fetch ends at its
// first byte: a file that sends one is there, and the old result is not read whole.
bool ProvenGone(Platform& platform, const FtpLogin& login, const std::string& folder, const std::string& file,
                const fs::path& besides, const FtpStop& stop) {
    FtpRetrieveJob probe;
    probe.folder = ServerBytes(folder);
    probe.remoteFile = ServerBytes(file);
    probe.localFile = FreeNameBeside(besides, kTempPrefix, kTempDigits, kTempSuffix);
    if (probe.localFile.empty()) return false;
    bool arrived = false;
    probe.progress = [&arrived](std::uint64_t done, std::uint64_t) { arrived = arrived || done > 0; };
    probe.stop = [&arrived, &stop] { return arrived || (stop && stop()); };
    const FtpResult fetched = platform.FtpRetrieve(login, probe);
    std::error_code ec;
    fs::remove(probe.localFile, ec);
    return fetched.error == FtpError::ServerRefused && fetched.folderChanged && PermanentRefusal(fetched.transferReply);
}

// The whole file's bytes; nothing when it cannot be read.
std::optional<std::string> ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

// Whether the server folder still holds this run's request (see RequestCheck).
DownloadResult CheckRequest(Platform& platform, const FtpLogin& login, const std::string& folder,
                            const RequestCheck& check, const fs::path& besides, const FtpStop& stop) {
    FtpRetrieveJob job;
    job.stop = stop;
    job.folder = ServerBytes(folder);
    job.remoteFile = ServerBytes(check.remoteFile);
    job.localFile = FreeNameBeside(besides, kTempPrefix, kTempDigits, kTempSuffix);
    if (job.localFile.empty()) return DownloadResult::Failed;
    const FtpResult fetched = platform.FtpRetrieve(login, job);
    const std::optional<std::string> onServer = fetched.ok() ? ReadAll(job.localFile) : std::nullopt;
    std::error_code ec;
    fs::remove(job.localFile, ec);
    if (!fetched.ok()) {
        const bool refused = fetched.error == FtpError::ServerRefused && fetched.folderChanged &&
                             PermanentRefusal(fetched.transferReply);
        return refused ? DownloadResult::Fetched : DownloadResult::Failed;
    }
    const std::optional<std::string> sent = ReadAll(check.localFile);
    if (!onServer || !sent) return DownloadResult::Failed;
    return *onServer == *sent ? DownloadResult::Fetched : DownloadResult::RequestReplaced;
}

}  // namespace

UploadResult FtpUpload(Platform& platform, const FtpLogin& login, const std::string& localFolder,
                       const std::string& localFile, const std::string& remoteFolder, const std::string& remoteFile,
                       const std::string& deleteAfter, const FtpProgress& progress, const FtpStop& stop) {
    if (login.host.empty()) return UploadResult::Failed;
    FtpStoreJob job;
    job.progress = progress;
    job.stop = stop;
    job.folder = ServerBytes(remoteFolder);
    job.remoteFile = ServerBytes(remoteFile);
    job.localFile = PathFromUtf8(localFolder) / PathFromUtf8(localFile);
    // A folder given as the file, or no file at all, must not go out as an empty request.
    std::error_code ec;
    if (!fs::is_regular_file(job.localFile, ec)) return UploadResult::Failed;
    if (!deleteAfter.empty()) job.after.emplace_back("DELE " + deleteAfter);
    FtpResult result = platform.FtpStore(login, job);
    if (!result.ok() && result.error == FtpError::ServerRefused && !result.folderChanged && !remoteFolder.empty() &&
        result.transferReply == 0) {
        // The folder was refused before anything moved: the request goes to the login folder, where
        // the server's command may still find it. Nothing is deleted there, and the download will not
        // read from there, so the run cannot go on past the guard.
        job.folder = {};
        job.after.clear();
        result = platform.FtpStore(login, job);
        if (!result.ok()) return UploadResult::Failed;
        return deleteAfter.empty() ? UploadResult::Stored : UploadResult::PreviousResultRemains;
    }
    if (!result.ok()) return UploadResult::Failed;
    if (deleteAfter.empty()) return UploadResult::Stored;
    if (result.afterReplies.size() == 1 && PositiveCompletion(result.afterReplies[0])) return UploadResult::Stored;
    return ProvenGone(platform, login, remoteFolder, deleteAfter, job.localFile, stop) ? UploadResult::Stored
                                                                                : UploadResult::PreviousResultRemains;
}

DownloadResult FtpDownload(Platform& platform, const FtpLogin& login, const std::string& remoteFolder,
                         const std::string& remoteFile, const std::string& localFolder, const std::string& localFile,
                         const FtpProgress& progress, const RequestCheck& check, const FtpStop& stop) {
    if (login.host.empty()) return DownloadResult::Failed;
    const fs::path target = PathFromUtf8(localFolder) / PathFromUtf8(localFile);
    std::error_code ec;
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    if (!fs::is_directory(folder, ec)) return DownloadResult::Failed;

    RemoveLeftoverTemps(folder);

    FtpRetrieveJob job;
    TransferBound bound(login.timeouts.transfer);
    job.progress = [&bound, &progress](std::uint64_t done, std::uint64_t total) {
        bound.Seen(done, total);
        if (progress) progress(done, total);
    };
    job.stop = [&bound, &stop] { return bound.Exceeded() || (stop && stop()); };
    job.folder = ServerBytes(remoteFolder);
    job.remoteFile = ServerBytes(remoteFile);
    // A name of this download's own beside the target, so that the finished file replaces the
    // target in one rename. The platform creates the file new, so a name taken meanwhile fails the
    // call, never another file.
    job.localFile = FreeNameBeside(target, kTempPrefix, kTempDigits, kTempSuffix);
    if (job.localFile.empty()) return DownloadResult::Failed;
    DownloadResult result = platform.FtpRetrieve(login, job).ok() ? DownloadResult::Fetched : DownloadResult::Failed;
    if (result == DownloadResult::Fetched && !check.remoteFile.empty()) {
        result = CheckRequest(platform, login, remoteFolder, check, target, stop);
    }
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
