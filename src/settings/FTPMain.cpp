#include "settings/FTPMain.h"

#include <limits>
#include <optional>
#include <string_view>

#include "platform/TextCodec.h"

namespace quenbry {

IniSettingsRecord IniSettings;

namespace {

constexpr std::int32_t kDefaultFtpPort = 21;
constexpr std::int32_t kHighestPort = 65535;

struct TextSetting {
    IniValue IniSettingsRecord::*field;
    const char* section;
    const char* key;
    bool toServer;   // sent to the FTP server or to rsh: needs its bytes in the server's encoding
};

constexpr TextSetting kTextSettings[] = {
    {&IniSettingsRecord::FTP_SERVER, SEC_FTP_CONFIG, KEY_FTP_SERVER, true},
    {&IniSettingsRecord::FTP_USER, SEC_FTP_CONFIG, KEY_FTP_USER, true},
    {&IniSettingsRecord::FTP_PASSWORD, SEC_FTP_CONFIG, KEY_FTP_PASSWORD, true},
    {&IniSettingsRecord::FTP_DIRECTORY, SEC_FTP_CONFIG, KEY_FTP_DIRECTORY, true},
    {&IniSettingsRecord::RSH_COMMAND, SEC_RSH_CONFIG, KEY_RSH_COMMAND, true},
    {&IniSettingsRecord::SAVE_PATH, SEC_SAVE_DIRECTORY, KEY_SAVE_PATH, false},
    {&IniSettingsRecord::SAVE_FILE, SEC_SAVE_DIRECTORY, KEY_SAVE_FILE, true},
    {&IniSettingsRecord::LOG_PATH, SEC_LOG_DATA, KEY_LOG_PATH, false},
};

bool SameAsciiName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

// The server's encoding is a property of the server, not of the editor that saved the file: a name
// it does not know is a mistake to be told, not a guess to be made.
std::optional<ServerEncoding> ServerEncodingNamed(std::string_view name) {
    if (name.empty()) return ServerEncoding::Cp932;
    for (const char* utf8 : {"UTF-8", "UTF8"}) {
        if (SameAsciiName(name, utf8)) return ServerEncoding::Utf8;
    }
    for (const char* cp932 : {"SJIS", "Shift_JIS", "CP932"}) {
        if (SameAsciiName(name, cp932)) return ServerEncoding::Cp932;
    }
    return std::nullopt;
}

// SAVE_FILE names a file both in SAVE_PATH and in the server folder; a path in it would write
// outside SAVE_PATH and ask the server for a file outside FTP_DIRECTORY. The decoded text is
// looked at: in a Shift_JIS file 0x5C may be the second byte of a character.
// A day: longer would be no bound at all for a window that handles no events meanwhile.
constexpr std::int32_t kLongestTransferLimit = 86400;
// A port is written in ASCII digits only; what the old reader made of a sign, a hex prefix,
// full-width digits or a trailing word (a port nobody wrote, or 21 with the password) is refused.
// Empty stands for the default; 0 is no port at all.
std::optional<std::int32_t> PortFromText(std::string_view text) {
    if (text.empty()) return kDefaultFtpPort;
    std::int32_t port = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        port = port * 10 + (c - '0');
        if (port > kHighestPort) return std::nullopt;
    }
    if (port == 0) return std::nullopt;
    return port;
}

bool IsBareFileName(const IniValue& name) {
    if (name.text == "." || name.text == "..") return false;
    return name.text.find_first_of("/\\") == std::string::npos;
}

}  // namespace

std::int16_t LoadIniSettings(IniSettingsRecord& record, const std::filesystem::path& file) {
    const IniFile ini = IniFile::Read(file);
    if (ini.status() == IniFile::Status::Missing || ini.status() == IniFile::Status::TooLarge) return -1;

    const std::optional<ServerEncoding> encoding =
        ServerEncodingNamed(ini.String(SEC_FTP_CONFIG, KEY_SERVER_ENCODING));
    if (!encoding) return -2;
    record.SERVER_ENCODING = *encoding;

    // SSH logs in with a key: the FTP login may be left out then.
    const bool ssh = SshEnabledIn(ini);
    for (const TextSetting& s : kTextSettings) {
        IniValue& field = record.*s.field;
        field = ini.Value(s.section, s.key);
        const bool ftpLogin = s.field == &IniSettingsRecord::FTP_USER || s.field == &IniSettingsRecord::FTP_PASSWORD;
        if (field.empty() && !(ssh && ftpLogin)) return -2;
        if (s.toServer) {
            // Checked here, before anything is sent: a name the server cannot be given stops the run
            // at the load, never halfway through it.
            std::optional<ServerBytes> bytes = EncodeForServer(field.text, record.SERVER_ENCODING);
            if (!bytes) {
                field = {};
                return -2;
            }
            field.server = std::move(*bytes);
        }
        if (s.field == &IniSettingsRecord::FTP_DIRECTORY) {
            // Read with the rest of [FTP_CONFIG]; optional.
            const std::optional<std::int32_t> port = PortFromText(ini.Value(SEC_FTP_CONFIG, KEY_FTP_PORT).text);
            if (!port) {
                record.FTP_PORT = -1;
                return -2;
            }
            record.FTP_PORT = *port;
        }
        if (s.field == &IniSettingsRecord::SAVE_FILE && !IsBareFileName(field)) {
            field = {};
            return -2;
        }
    }

    // Digits only: a limit misread as another number would stop good downloads or let bad ones run.
    const std::string limit = ini.Value(SEC_FTP_CONFIG, KEY_FTP_TRANSFER_LIMIT).text;
    record.FTP_TRANSFER_LIMIT = 0;
    if (!limit.empty()) {
        std::int32_t seconds = 0;
        for (const char c : limit) {
            if (c < '0' || c > '9' || seconds > kLongestTransferLimit) return -2;
            seconds = seconds * 10 + (c - '0');
        }
        if (seconds < 1 || seconds > kLongestTransferLimit) return -2;
        record.FTP_TRANSFER_LIMIT = seconds;
    }

    // A value the 16-bit field cannot hold is no valid setting; narrowing would invent another one.
    const std::int32_t flag = ini.Int(SEC_LOG_DATA, KEY_LOG_FLG);
    const bool fits = flag >= std::numeric_limits<std::int16_t>::min() && flag <= std::numeric_limits<std::int16_t>::max();
    record.LOG_FLG = fits ? static_cast<std::int16_t>(flag) : std::int16_t{-1};
    if (record.LOG_FLG == -1) return -2;
    return LoadSshSettings(ini, record.SSH) ? std::int16_t{0} : std::int16_t{-2};
}

std::int16_t LoadIniSettings() { return LoadIniSettings(IniSettings); }

}  // namespace quenbry
