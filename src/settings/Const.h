#pragma once
// File, section and key names of the settings file and the request file.

namespace quenbry {

inline constexpr const char* IniFilePath = "./Quenbry.ini";     // relative to the working directory
inline constexpr const char* RequestFileName = "Quenbry.dat";   // local and remote name of the request

inline constexpr const char* SEC_FTP_CONFIG = "FTP_CONFIG";
inline constexpr const char* KEY_FTP_SERVER = "FTP_SERVER";
inline constexpr const char* KEY_FTP_USER = "FTP_USER";
inline constexpr const char* KEY_FTP_PASSWORD = "FTP_PASSWORD";
inline constexpr const char* KEY_FTP_DIRECTORY = "FTP_DIRECTORY";
inline constexpr const char* KEY_FTP_PORT = "FTP_PORT";          // optional, 21 when absent or empty
// Optional, seconds: how long a download whose size the server did not announce may take.
inline constexpr const char* KEY_FTP_TRANSFER_LIMIT = "FTP_TRANSFER_LIMIT";
inline constexpr const char* KEY_SERVER_ENCODING = "SERVER_ENCODING";   // optional, Shift_JIS when absent or empty

inline constexpr const char* SEC_RSH_CONFIG = "RSH_CONFIG";
inline constexpr const char* KEY_RSH_COMMAND = "RSH_COMMAND";

inline constexpr const char* SEC_SAVE_DIRECTORY = "SAVE_DIRECTORY";
inline constexpr const char* KEY_SAVE_PATH = "SAVE_PATH";
inline constexpr const char* KEY_SAVE_FILE = "SAVE_FILE";

inline constexpr const char* SEC_LOG_DATA = "LOG_DATA";
inline constexpr const char* KEY_LOG_PATH = "LOG_PATH";
inline constexpr const char* KEY_LOG_FLG = "LOG_FLG";

inline constexpr const char* SEC_QEB_CONFIG = "QEB_CONFIG";
inline constexpr const char* KEY_QEB_COUNT = "QEB_COUNT";
inline constexpr const char* KEY_QEB_PREFIX = "QEB";            // channel keys QEB1, QEB2, ...

}  // namespace quenbry
