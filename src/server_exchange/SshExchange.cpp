#include "server_exchange/SshExchange.h"

#include <system_error>

#include "platform/Utf8Path.h"
#include "server_exchange/RemoteProcessing.h"
#include "settings/Const.h"

namespace quenbry {

namespace {

namespace fs = std::filesystem;

constexpr std::int32_t kDefaultSshPort = 22;

std::string RemotePath(const std::string& folder, const std::string& file) {
    if (folder.empty()) return file;
    return folder.back() == '/' ? folder + file : folder + "/" + file;
}

std::string HostText(const std::string& host, std::int32_t port) {
    return port == kDefaultSshPort ? host : "[" + host + "]:" + std::to_string(port);
}

// FtpDownload's temporary file, leftovers and replacement, with SFTP moving the bytes: the rules
// stay in one place.
class SftpRetrieving final : public PlatformWrapper {
public:
    SftpRetrieving(Platform& platform, SshSession& session) : PlatformWrapper(platform), session_(session) {}

    FtpResult FtpRetrieve(const FtpLogin&, const FtpRetrieveJob& job) override {
        FtpResult result;
        result.folderChanged = job.folder.empty() || session_.Look(job.folder.bytes(), job.stop) == RemoteEntry::Folder;
        const std::string path =
            RemotePath(result.folderChanged ? job.folder.bytes() : std::string(), job.remoteFile.bytes());
        result.error =
            session_.Retrieve(path, job.localFile, job.progress, job.stop) ? FtpError::None : FtpError::Other;
        return result;
    }

private:
    SshSession& session_;
};

}  // namespace

SshLogin SshLoginFrom(const IniSettingsRecord& settings, const FtpTimeouts& timeouts) {
    // The same download as over FTP, bounded by the same setting.
    return {settings.FTP_SERVER.server.bytes(), settings.SSH.port, settings.SSH.user.text, PathFromUtf8(settings.SSH.key.text),
            PathFromUtf8(settings.SSH.knownHosts.text), LoginFrom(settings, timeouts).timeouts};
}

std::string NewHostMessage(const std::string& host, std::int32_t port, const std::string& fingerprint) {
    return "サーバ " + HostText(host, port) + " のホスト鍵は登録されていません。\n\n" + fingerprint +
           "\n\nこの鍵が正しいことを確かめたうえで、OKで登録して続行します。キャンセルで中止します。";
}

std::string ChangedHostMessage(const std::string& host, std::int32_t port, const std::string& fingerprint) {
    return "サーバ " + HostText(host, port) + " のホスト鍵が登録済みの鍵と異なります。接続を中止しました。\n\n" +
           fingerprint + "\n\nサーバの鍵が変えられたのか管理者に確かめてください。";
}

std::string UnpaddedBase64(const std::string& bytes) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        out += kDigits[(v >> 18) & 63];
        out += kDigits[(v >> 12) & 63];
        out += kDigits[(v >> 6) & 63];
        out += kDigits[v & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kDigits[(v >> 18) & 63];
        out += kDigits[(v >> 12) & 63];
        if (rest == 2) out += kDigits[(v >> 6) & 63];
    }
    return out;
}

std::string ShellQuoted(const std::string& word) {
    std::string quoted = "'";
    for (const char c : word) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

std::string SshCommandLine(const IniSettingsRecord& settings) {
    // RSH_COMMAND is a command with its own words; the three names after it are one word each, so
    // that a blank in a folder's name no longer splits it as it does through rsh.
    std::vector<std::string> words = SplitCommandWords(settings.RSH_COMMAND.server.bytes());
    words.push_back(settings.SAVE_FILE.server.bytes());
    words.push_back(settings.FTP_DIRECTORY.server.bytes());
    words.push_back(RequestFileName);
    std::string line;
    for (const std::string& word : words) {
        if (!line.empty()) line += ' ';
        line += ShellQuoted(word);
    }
    return line;
}

UploadResult SshUpload(SshSession& session, const std::string& localFolder, const std::string& localFile,
                       const std::string& remoteFolder, const std::string& remoteFile, const std::string& deleteAfter,
                       const FtpProgress& progress, const FtpStop& stop) {
    const fs::path local = PathFromUtf8(localFolder) / PathFromUtf8(localFile);
    std::error_code ec;
    if (!fs::is_regular_file(local, ec)) return UploadResult::Failed;
    // As with FTP: a folder that is not there leaves the request in the login folder, and nothing
    // may be deleted outside the job's folder, so the old result cannot be proven gone.
    const bool inFolder = remoteFolder.empty() || session.Look(remoteFolder, stop) == RemoteEntry::Folder;
    const std::string folder = inFolder ? remoteFolder : std::string();
    if (!session.Store(local, RemotePath(folder, remoteFile), progress, stop)) return UploadResult::Failed;
    if (deleteAfter.empty()) return UploadResult::Stored;
    if (!inFolder) return UploadResult::PreviousResultRemains;
    const std::string old = RemotePath(folder, deleteAfter);
    // The removal's own answer cannot tell a refusal from a file already gone; the look after it can.
    session.Remove(old, stop);
    return session.Look(old, stop) == RemoteEntry::Absent ? UploadResult::Stored : UploadResult::PreviousResultRemains;
}

DownloadResult SshDownload(SshSession& session, Platform& platform, const SshLogin& login,
                           const std::string& remoteFolder, const std::string& remoteFile,
                           const std::string& localFolder, const std::string& localFile, const FtpProgress& progress,
                           const FtpStop& stop) {
    SftpRetrieving sftp(platform, session);
    FtpLogin limits;
    limits.host = login.host;
    limits.timeouts = login.timeouts;
    return FtpDownload(sftp, limits, remoteFolder, remoteFile, localFolder, localFile, progress, {}, stop);
}

}  // namespace quenbry
