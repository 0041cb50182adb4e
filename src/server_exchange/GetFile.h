#pragma once
// Download of the result. Server, user, password and port come from IniSettings.
#include <cstdint>
#include <string>

namespace quenbry {

// Fetches remoteFile from remoteFolder (or the login folder) into localFolder/localFile with
// CR LF line ends, through a temporary file in localFolder that replaces localFile only on
// success. 0 fetched; -1 failed (empty FTP_SERVER at once; a silent server after the limits of
// FtpOptions.h), and an older localFile is left as it was with nothing beside it.
std::int16_t FtpDownload(const std::string& remoteFolder, const std::string& remoteFile,
                         const std::string& localFolder, const std::string& localFile);

}  // namespace quenbry
