#pragma once
// The settings record and its loader.
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/ServerText.h"
#include "settings/Const.h"
#include "settings/IniFile.h"   // IniValue
#include "settings/SshSettings.h"

namespace quenbry {

// FTP_SERVER, FTP_USER, FTP_PASSWORD, FTP_DIRECTORY, RSH_COMMAND and SAVE_FILE go to the data
// server: the loader gives them `server` bytes in SERVER_ENCODING. SAVE_PATH and LOG_PATH are local
// and keep only their text.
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
    std::int32_t FTP_PORT = 21;   // optional key: 21 when absent or empty
    // [FTP_CONFIG] SERVER_ENCODING, optional: "UTF-8" or "UTF8" is UTF-8; "SJIS", "Shift_JIS",
    // "CP932", empty or absent is Shift_JIS (code page 932); letter case ignored.
    ServerEncoding SERVER_ENCODING = ServerEncoding::Cp932;
    SshSettings SSH;              // [SSH_CONFIG]; in SSH mode FTP_USER and FTP_PASSWORD may be empty
    std::int32_t FTP_TRANSFER_LIMIT = 0;   // optional key, seconds: 0 when absent or empty (the built-in limit)
};

// The one record, empty texts and 0 at start; lives as long as the program.
extern IniSettingsRecord IniSettings;

// Loads file (one reading) into record field by field. 0 all loaded; -1 no plain file there or one
// over 16 MiB (record untouched); -2 for a SERVER_ENCODING of any other name (record untouched:
// it is read first), and at the first empty text, a text for the server that its encoding cannot
// hold (or that holds U+FFFD, an undecodable byte of the file), a SAVE_FILE that is no bare file
// name (a "/" or "\" in it, or "." or ".."), an FTP_PORT that is not 1 to 65535 in ASCII digits, a
// LOG_FLG of -1 or outside 16 bits, or an FTP_TRANSFER_LIMIT given but not a whole number of
// seconds from 1 to 86400 (fields before it new, the failing one empty or -1, later ones
// unchanged), or a wrong [SSH_CONFIG] (LoadSshSettings).
std::int16_t LoadIniSettings(IniSettingsRecord& record, const std::filesystem::path& file = IniFilePath);

// The same into IniSettings from ./Quenbry.ini.
std::int16_t LoadIniSettings();

}  // namespace quenbry
