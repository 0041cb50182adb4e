#pragma once
// Upload of the request file. Server, user, password and port come from IniSettings.
#include <cstdint>
#include <string>

namespace quenbry {

// Stores localFolder/localFile as remoteFile after "change into remoteFolder, else stay in the
// login folder", in ASCII mode, active mode. Remote names are in the settings file's own bytes
// (IniValue::wire), local ones UTF-8. When deleteAfter is not empty, that remote file is deleted
// on the same connection after the store; its absence is no failure.
// 0 stored; -1 anything failed (empty FTP_SERVER at once; a silent server after the limits of
// FtpOptions.h).
std::int16_t FtpUpload(const std::string& localFolder, const std::string& localFile,
                       const std::string& remoteFolder, const std::string& remoteFile,
                       const std::string& deleteAfter = {});

}  // namespace quenbry
