/*
 * Reads the [SSH_CONFIG] section from a reading the caller already took. The enable flag decides
 * whether anything more is read. The port must be plain digits in range, and the user, key and
 * known-hosts names must be present. The key file must also give up at least one byte.
 */
#include "settings/SshSettings.h"

#include <fstream>

#include "platform/Utf8Path.h"

namespace quenbry {

namespace {

constexpr const char* kSection = "SSH_CONFIG";
constexpr const char* kEnable = "SSH_ENABLE";
constexpr const char* kPort = "SSH_PORT";
constexpr const char* kUser = "SSH_USER";
constexpr const char* kKey = "SSH_KEY";
constexpr const char* kKnownHosts = "SSH_KNOWN_HOSTS";
constexpr std::int32_t kDefaultPort = 22;
constexpr std::int32_t kHighestPort = 65535;

bool Readable(const IniValue& file) {
    std::ifstream in(PathFromUtf8(file.text), std::ios::binary);
    char c;
    // An empty key file reads as not readable, because get(c) fails on it.
    return in && in.get(c);
}

}  // namespace

bool SshEnabledIn(const IniFile& ini) { return ini.String(kSection, kEnable) == "1"; }

bool LoadSshSettings(const IniFile& ini, SshSettings& ssh) {
    // Reset first, so a section that is off returns the defaults.
    ssh = {};
    const std::string enable = ini.String(kSection, kEnable);
    if (enable.empty() || enable == "0") return true;
    if (enable != "1") return false;
    ssh.enabled = true;
    if (!ini.Value(kSection, kPort).empty()) {
        // Int() reads "22x" as 22; a port must be digits alone.
        const std::string text = ini.String(kSection, kPort);
        // The five-digit cap keeps Int() far from wrapping. For example, 99999 passes here and is
        // then refused by the 65535 check.
        if (text.find_first_not_of("0123456789") != std::string::npos || text.size() > 5) return false;
        ssh.port = ini.Int(kSection, kPort);
        if (ssh.port < 1 || ssh.port > kHighestPort) return false;
    } else {
        ssh.port = kDefaultPort;
    }
    ssh.user = ini.Value(kSection, kUser);
    ssh.key = ini.Value(kSection, kKey);
    ssh.knownHosts = ini.Value(kSection, kKnownHosts);
    return !ssh.user.empty() && !ssh.knownHosts.empty() && !ssh.key.empty() && Readable(ssh.key);
}

}  // namespace quenbry
