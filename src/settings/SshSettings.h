#pragma once
// The [SSH_CONFIG] section: SFTP and a remote command over SSH in place of FTP and rsh.
#include <cstdint>

#include "settings/IniFile.h"

namespace quenbry {

struct SshSettings {
    bool enabled = false;     // SSH_ENABLE=1; absent, empty or 0: FTP and rsh
    std::int32_t port = 22;   // SSH_PORT; absent or empty: 22
    IniValue user;            // SSH_USER
    IniValue key;             // SSH_KEY: the private key, relative to the working folder or absolute
    IniValue knownHosts;      // SSH_KNOWN_HOSTS: OpenSSH's format; need not exist yet
};

// Whether ini turns SSH on (SSH_ENABLE=1); false for absent, empty, 0 or any other value.
bool SshEnabledIn(const IniFile& ini);

// Reads [SSH_CONFIG] of ini into ssh. true when the section is off (then ssh is the default), or on
// with a port 1..65535 (or none), a user, a key file that can be opened for reading and a known
// hosts name; false for an SSH_ENABLE other than empty, 0 or 1, or any of those missing or wrong.
bool LoadSshSettings(const IniFile& ini, SshSettings& ssh);

}  // namespace quenbry
