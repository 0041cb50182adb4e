// One SFTP download by the Windows build (SshDownload over src/ssh/windows, libssh2 and OpenSSL
// linked static), timed from before the connection to the end of the download: connection, host
// key check, key login and the transfer, not the process's own start. bench/sftp runs it under
// Wine once per round, between its own rounds, against the same server and file.
//   bench_windows_sftp.exe HOST PORT USER KEY KNOWN_HOSTS REMOTE_FOLDER REMOTE_FILE LOCAL_FOLDER LOCAL_FILE
// The host must already be in KNOWN_HOSTS (nobody is there to answer the question). Prints
//   SshDownload  wall 1.234 s  209715200 bytes  169.94 MB/s
// and exits 0; on a failure says which step failed and exits 1 (2: usage).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/Platform.h"
#include "server_exchange/SshExchange.h"
#include "ssh/Libssh2Connector.h"

namespace {

class KnownHostsOnly final : public quenbry::HostKeyPrompt {
public:
    bool TrustNewHost(const std::string&) override { return false; }
    void ReportChangedHost(const std::string&) override {}
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 10) {
        std::fprintf(stderr, "usage: bench_windows_sftp HOST PORT USER KEY KNOWN_HOSTS REMOTE_FOLDER REMOTE_FILE "
                             "LOCAL_FOLDER LOCAL_FILE\n");
        return 2;
    }
    const std::string remoteFolder = argv[6], remoteFile = argv[7], localFolder = argv[8], localFile = argv[9];
    const quenbry::SshLogin login{argv[1], std::atoi(argv[2]), argv[3], argv[4], argv[5], {}};
    quenbry::ssh::Libssh2Connector connector;
    KnownHostsOnly prompt;

    const auto start = std::chrono::steady_clock::now();
    quenbry::DownloadResult result = quenbry::DownloadResult::Failed;
    {
        quenbry::SshConnectError error = quenbry::SshConnectError::None;
        auto session = connector.Connect(login, prompt, {}, error);
        if (!session) {
            std::fprintf(stderr, "no connection (error %d)\n", static_cast<int>(error));
            return 1;
        }
        result = quenbry::SshDownload(*session, quenbry::Platform::Default(), login, remoteFolder, remoteFile,
                                      localFolder, localFile, {});
    }   // the session's close counts too: the sftp tool's time has it
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (result != quenbry::DownloadResult::Fetched) {
        std::fprintf(stderr, "download failed (result %d)\n", static_cast<int>(result));
        return 1;
    }
    std::error_code ec;
    const std::uintmax_t bytes = std::filesystem::file_size(std::filesystem::path(localFolder) / localFile, ec);
    if (ec) {
        std::fprintf(stderr, "the downloaded file is not there: %s\n", ec.message().c_str());
        return 1;
    }
    std::printf("SshDownload  wall %.3f s  %ju bytes  %.2f MB/s\n", seconds, bytes,
                seconds > 0 ? static_cast<double>(bytes) / 1e6 / seconds : 0.0);
    return 0;
}
