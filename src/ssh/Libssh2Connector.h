#pragma once
// The SSH transport over libssh2 (OpenSSL backend), the same on every OS: one connection per run
// carrying SFTP and the remote command, the host key checked against an OpenSSH known_hosts file,
// the login by a private key in OpenSSH format (ed25519 or ECDSA).
#include <filesystem>
#include <memory>

#include "server_exchange/SshExchange.h"

namespace quenbry::ssh {

class Libssh2Connector final : public SshConnector {
public:
    Libssh2Connector();   // libssh2's one-time start, done once per process
    // An unknown host is added to login.knownHosts (created when missing) when prompt trusts it;
    // a known host with another key is reported to prompt and refused.
    std::unique_ptr<SshSession> Connect(const SshLogin& login, HostKeyPrompt& prompt, const FtpStop& stop,
                                        SshConnectError& error) override;
    bool KeyIsPrivate(const std::filesystem::path& key) override;
};

}  // namespace quenbry::ssh
