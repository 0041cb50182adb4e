#include "server_exchange/GetFile.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <system_error>

#include "platform/FtpClient.h"
#include "server_exchange/FtpOptions.h"
#include "settings/FTPMain.h"

namespace quenbry {

namespace {

namespace fs = std::filesystem;

constexpr int kTempNameAttempts = 16;

struct FileClose {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};

// A new file of this call's own beside the target, so that the finished download can replace
// the target in one rename; nullptr when the folder takes no new file.
std::FILE* CreateTempBeside(const fs::path& target, fs::path& temp) {
    std::random_device random;
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, ".quenbry-%08x.part", static_cast<unsigned>(random()));
        temp = target.parent_path() / name;
        if (std::FILE* file = std::fopen(temp.string().c_str(), "wbx")) return file;
    }
    return nullptr;
}

}  // namespace

std::int16_t FtpDownload(const std::string& remoteFolder, const std::string& remoteFile,
                         const std::string& localFolder, const std::string& localFile) {
    if (IniSettings.FTP_SERVER.empty()) return -1;
    const fs::path target(localFolder + "/" + localFile);
    fs::path temp;
    std::unique_ptr<std::FILE, FileClose> sink(CreateTempBeside(target, temp));
    if (!sink) return -1;
    const FtpLogin login{IniSettings.FTP_SERVER.wire, IniSettings.FTP_PORT, IniSettings.FTP_USER.wire,
                         IniSettings.FTP_PASSWORD.wire, GetFtpTimeouts()};
    bool fetched = FtpRetrieve(login, remoteFolder, remoteFile, sink.get());
    // The last buffered bytes reach the disk only here; a full disk shows now.
    fetched = std::fclose(sink.release()) == 0 && fetched;
    std::error_code ec;
    if (fetched) {
        fs::rename(temp, target, ec);
        fetched = !ec;
    }
    if (!fetched) fs::remove(temp, ec);
    return fetched ? 0 : -1;
}

}  // namespace quenbry
