#pragma once
// What the tool does around the two FTP transfers, the same on every platform: the login from the
// settings, the folder, the delete of the previous result after the upload, and the download
// through a temporary file that replaces the result only when it is whole. The platform moves the
// bytes (Platform::FtpStore / FtpRetrieve).
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/Platform.h"
#include "settings/FTPMain.h"

namespace quenbry {

// The login of settings: FTP_SERVER, FTP_PORT, FTP_USER, FTP_PASSWORD as the server's bytes.
FtpLogin LoginFrom(const IniSettingsRecord& settings, const FtpTimeouts& timeouts);

// How an upload ended. The values are those of the earlier int16_t results, plus one.
enum class UploadResult : std::int16_t {
    Stored = 0,
    Failed = -1,
    // Stored, but the previous result may still lie in the server folder: the delete was refused,
    // the check after it found the file, or the check could not be made there (the change into the
    // folder failed, the server gave no clear answer). A run must not go on to fetch it.
    PreviousResultRemains = -2,
};

// Stores localFolder/localFile (UTF-8) as remoteFile after "change into remoteFolder, else stay in
// the login folder", in ASCII mode, active mode. Remote names are the server's bytes. When
// deleteAfter is not empty, that remote file is deleted on the same connection after the store and
// then asked for (MDTM): only a 550 answer counts as gone; nothing is deleted outside remoteFolder.
// Failed: anything failed (empty host or missing local file at once, without a connection).
// progress (may be empty) hears the store's bytes while it runs, with the file's size as total.
UploadResult FtpUpload(Platform& platform, const FtpLogin& login, const std::string& localFolder,
                       const std::string& localFile, const std::string& remoteFolder, const std::string& remoteFile,
                       const std::string& deleteAfter = {}, const FtpProgress& progress = {});

// How a download ended.
enum class DownloadResult : std::int16_t {
    Fetched = 0,
    Failed = -1,
    // Fetched, but the result could not take the older file's place: another program (the
    // spreadsheet, on Windows) holds it open. The older file stays as it is.
    TargetInUse = -2,
};

// Fetches remoteFile from remoteFolder (or the login folder) into localFolder/localFile (UTF-8)
// with the line ends as on the wire, through a temporary file in localFolder that replaces
// localFile only on success; temporary files of that naming left by an earlier run that was
// killed are removed first (nothing else is touched). Unless Fetched, an older localFile is left as
// it was with nothing beside it. progress (may be empty) hears the bytes fetched so far.
DownloadResult FtpDownload(Platform& platform, const FtpLogin& login, const std::string& remoteFolder,
                         const std::string& remoteFile, const std::string& localFolder, const std::string& localFile,
                         const FtpProgress& progress = {});

}  // namespace quenbry
