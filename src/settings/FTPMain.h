#pragma once
// The settings record and its loader.
#include <cstdint>
#include <string>

#include "settings/ReadFile.h"   // IniValue

namespace quenbry {

struct IniSettingsRecord {
    IniValue FTP_SERVER;
    IniValue FTP_USER;
    IniValue FTP_PASSWORD;
    IniValue FTP_DIRECTORY;
    IniValue RSH_COMMAND;
    IniValue SAVE_PATH;
    IniValue SAVE_FILE;
    IniValue LOG_PATH;
    std::int16_t LOG_FLG = 0;
    std::int32_t FTP_PORT = 21;   // optional key, as read; 21 when absent or empty; never fails the load
};

// The one record, empty texts and 0 at start; lives as long as the program.
extern IniSettingsRecord IniSettings;

// Loads IniFilePath into IniSettings field by field. 0 all loaded; -1 no regular file
// (record untouched); -2 at the first empty text or a LOG_FLG of -1 or outside 16 bits
// (fields before it new, the failing one empty or -1, later ones unchanged).
std::int16_t LoadIniSettings();

}  // namespace quenbry
