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

// The login of settings: FTP_SERVER, FTP_PORT, FTP_USER, FTP_PASSWORD as the server's bytes;
// FTP_TRANSFER_LIMIT, where given, in place of timeouts.transfer.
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
// deleteAfter is not empty, that remote file is deleted on the same connection after the store; it
// counts as gone only on proof: a 2xx to DELE, or else a 5xx to RETR of it in remoteFolder on a
// second connection (a 550 to DELE alone may be a refusal). Nothing is deleted outside remoteFolder.
// Failed: anything failed (empty host or missing local file at once, without a connection).
// progress (may be empty) hears the store's bytes while it runs, with the file's size as total.
// stop (may be empty) ends every transfer of the call when it says so: Failed.
UploadResult FtpUpload(Platform& platform, const FtpLogin& login, const std::string& localFolder,
                       const std::string& localFile, const std::string& remoteFolder, const std::string& remoteFile,
                       const std::string& deleteAfter = {}, const FtpProgress& progress = {},
                       const FtpStop& stop = {});

// How a download ended.
enum class DownloadResult : std::int16_t {
    Fetched = 0,
    Failed = -1,
    // Fetched, but the result could not take the older file's place: another program (the
    // spreadsheet, on Windows) holds it open. The older file stays as it is.
    TargetInUse = -2,
    // Fetched, but the request file on the server is no longer the one this run uploaded: another
    // PC's run replaced it meanwhile, so the CSV may answer that run's request. The older file stays.
    RequestReplaced = -3,
};

// The request this run uploaded, to be fetched back from the download's folder before the result
// takes the older file's place. Empty remoteFile: no check.
struct RequestCheck {
    std::string remoteFile;              // the server's name, as the upload sent it
    std::filesystem::path localFile;     // what the upload sent
};

// Fetches remoteFile from remoteFolder (a refused change of folder fails it) into localFolder/localFile (UTF-8)
// with the line ends as on the wire, through a temporary file in localFolder that replaces
// localFile only on success; temporary files of that naming left by an earlier run that was
// killed are removed first (nothing else is touched). Unless Fetched, an older localFile is left as
// it was with nothing beside it. A download that does not end (more than twice the size the
// server announced, or longer than login.timeouts.transfer when it announced none) fails.
// progress (may be empty) hears the bytes fetched so far; stop (may be empty) ends it: Failed. With a
// check, the request is fetched back after the result: other bytes than the local file's give
// RequestReplaced; a server that refuses to send it (it may consume its requests) proves nothing
// and the result is kept; any other failure of that fetch fails the download.
DownloadResult FtpDownload(Platform& platform, const FtpLogin& login, const std::string& remoteFolder,
                         const std::string& remoteFile, const std::string& localFolder, const std::string& localFile,
                         const FtpProgress& progress = {}, const RequestCheck& check = {},
                         const FtpStop& stop = {});

}  // namespace quenbry
