#pragma once
// A real OpenSSH server (Debian's sshd) on 127.0.0.1 for the tests: a free port, a private
// configuration, its own ed25519 host key, key login only, for the test user (made once on the
// machine, no password, a home of its own). Killed by its PID in the destructor.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace quenbry::test {

class SshServer {
public:
    // Throws std::runtime_error when the user cannot be made or the server does not come up.
    SshServer();
    ~SshServer();
    SshServer(const SshServer&) = delete;
    SshServer& operator=(const SshServer&) = delete;

    std::uint16_t port() const { return port_; }
    static const char* user();                                   // the account the tests log in as
    unsigned uid() const { return uid_; }
    unsigned gid() const { return gid_; }
    const std::filesystem::path& userKey() const { return userKey_; }   // ed25519, mode 0600
    // The known_hosts line for this server ("[127.0.0.1]:port ssh-ed25519 AAAA...").
    std::string KnownHostsLine() const;
    // The host key's fingerprint as ssh-keygen prints it ("SHA256:...").
    std::string Fingerprint() const;
    // Stops (SIGSTOP) the server so that a new connection is accepted by the system but never
    // answered; Resume() lets it go on.
    void Pause();
    void Resume();
    // The same for the server and every process it started (the connections' own), so that a
    // connection already open stops answering too; Resume() lets them all go on.
    void PauseAll();
    // Whether one of its processes (a connection's SFTP server) sleeps in an open of a FIFO that
    // no one has opened from the other end: an upload into such a FIFO is held still.
    bool WaitsOpeningFifo() const;
    // How many connections made to it wait to be taken up: the system has completed them, the
    // server (stopped, say) has not accepted them yet. A connection closed before that still counts.
    unsigned long ConnectionsWaiting() const;
    std::string log() const;

private:
    std::vector<int> Family() const;   // the server and every process below it

    TempDir dir_{"sshd"};
    std::filesystem::path userKey_;
    int pid_ = -1;
    std::vector<int> paused_;
    std::uint16_t port_ = 0;
    unsigned uid_ = 0;
    unsigned gid_ = 0;
};

// A fresh ed25519 key pair at file (private, mode 0600) and file.pub; throws on failure.
void MakeKey(const std::filesystem::path& file);
// The public half's "type base64" part.
std::string PublicKeyText(const std::filesystem::path& privateFile);
// Gives the tree at path to uid:gid, for what the test user must write.
void GiveTo(const std::filesystem::path& path, unsigned uid, unsigned gid);

}  // namespace quenbry::test
