#include "server_exchange/FtpTransfer.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "platform/FtpClient.h"
#include "server_exchange/FtpOptions.h"
#include "settings/FTPMain.h"

namespace quenbry {

namespace {

FtpTimeouts gTimeouts;

struct FileClose {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};

}  // namespace

FtpTimeouts GetFtpTimeouts() { return gTimeouts; }

void SetFtpTimeouts(const FtpTimeouts& timeouts) { gTimeouts = timeouts; }

std::int16_t FtpUpload(const std::string& localFolder, const std::string& localFile,
                       const std::string& remoteFolder, const std::string& remoteFile,
                       const std::string& deleteAfter) {
    if (IniSettings.FTP_SERVER.empty()) return -1;
    const std::string localPath = localFolder + "/" + localFile;
    const std::unique_ptr<std::FILE, FileClose> source(std::fopen(localPath.c_str(), "rb"));
    if (!source) return -1;
    const FtpLogin login{IniSettings.FTP_SERVER.wire, IniSettings.FTP_PORT, IniSettings.FTP_USER.wire,
                         IniSettings.FTP_PASSWORD.wire, GetFtpTimeouts()};
    std::vector<std::string> afterStore;
    if (!deleteAfter.empty()) afterStore.push_back("DELE " + deleteAfter);
    return FtpStore(login, remoteFolder, remoteFile, source.get(), afterStore) ? 0 : -1;
}

}  // namespace quenbry
