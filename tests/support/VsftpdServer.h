#pragma once
// Debian's vsftpd on 127.0.0.1, active mode only, anonymous login into a given folder, with a
// private configuration; killed with its sessions in the destructor. Needs root.
#include <cstdint>
#include <filesystem>

#include "support/TempDir.h"

namespace quenbry::test {

struct VsftpdOptions {
    std::filesystem::path root{};   // the anonymous login folder; opened up to mode 755
    bool asciiDownload = true;      // TYPE A sends LF as CR LF; false sends the bytes unchanged
    bool asciiUpload = false;       // TYPE A stores CR LF as LF; false stores what arrives
    bool anonDelete = false;        // anonymous sessions may also delete (the tool deletes the older CSV)
};

class VsftpdServer {
public:
    // The user to log in with; any password does.
    static constexpr const char* kUser = "anonymous";

    // true when this process may run vsftpd (root, and the program is installed).
    static bool Available();
    // Throws std::runtime_error when the server does not come up within a few seconds.
    explicit VsftpdServer(VsftpdOptions options);
    ~VsftpdServer();
    VsftpdServer(const VsftpdServer&) = delete;
    VsftpdServer& operator=(const VsftpdServer&) = delete;

    std::uint16_t port() const { return port_; }
    void kill();

private:
    TempDir work_{"vsftpd"};
    int pid_ = -1;
    std::uint16_t port_ = 0;
};

// Hands a folder to vsftpd's session user, so that anonymous uploads may store into it.
void GiveToFtpUser(const std::filesystem::path& folder);

}  // namespace quenbry::test
