#include "settings/FTPMain.h"

#include <limits>

#include "settings/Const.h"
#include "settings/SettingsEnv.h"

namespace quenbry {

IniSettingsRecord IniSettings;

namespace {

constexpr std::int32_t kDefaultFtpPort = 21;

struct TextSetting {
    IniValue IniSettingsRecord::*field;
    const char* section;
    const char* key;
};

constexpr TextSetting kTextSettings[] = {
    {&IniSettingsRecord::FTP_SERVER, SEC_FTP_CONFIG, KEY_FTP_SERVER},
    {&IniSettingsRecord::FTP_USER, SEC_FTP_CONFIG, KEY_FTP_USER},
    {&IniSettingsRecord::FTP_PASSWORD, SEC_FTP_CONFIG, KEY_FTP_PASSWORD},
    {&IniSettingsRecord::FTP_DIRECTORY, SEC_FTP_CONFIG, KEY_FTP_DIRECTORY},
    {&IniSettingsRecord::RSH_COMMAND, SEC_RSH_CONFIG, KEY_RSH_COMMAND},
    {&IniSettingsRecord::SAVE_PATH, SEC_SAVE_DIRECTORY, KEY_SAVE_PATH},
    {&IniSettingsRecord::SAVE_FILE, SEC_SAVE_DIRECTORY, KEY_SAVE_FILE},
    {&IniSettingsRecord::LOG_PATH, SEC_LOG_DATA, KEY_LOG_PATH},
};

}  // namespace

std::int16_t LoadIniSettings() {
    if (!CurrentSettingsEnv().Stamp(IniFilePath).regular) return -1;

    for (const TextSetting& s : kTextSettings) {
        IniValue& field = IniSettings.*s.field;
        field = GetIniValue(IniFilePath, s.section, s.key);
        if (field.empty()) return -2;
        if (s.field == &IniSettingsRecord::FTP_DIRECTORY) {
            // Read with the rest of [FTP_CONFIG]; optional, so it never fails the load.
            const std::int32_t port = GetIniInt(IniFilePath, SEC_FTP_CONFIG, KEY_FTP_PORT);
            IniSettings.FTP_PORT = port == -1 ? kDefaultFtpPort : port;
        }
    }

    // A value the 16-bit field cannot hold is no valid setting; narrowing would invent another one.
    const std::int32_t flag = GetIniInt(IniFilePath, SEC_LOG_DATA, KEY_LOG_FLG);
    const bool fits = flag >= std::numeric_limits<std::int16_t>::min() && flag <= std::numeric_limits<std::int16_t>::max();
    IniSettings.LOG_FLG = fits ? static_cast<std::int16_t>(flag) : std::int16_t{-1};
    return IniSettings.LOG_FLG == -1 ? std::int16_t{-2} : std::int16_t{0};
}

}  // namespace quenbry
