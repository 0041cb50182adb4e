#pragma once
// The FTP client over libcurl: one connection per call, active mode (PORT), type A with the bytes
// moved unchanged in both directions, names sent to the server as the bytes given.
#include "platform/Platform.h"

namespace quenbry {

FtpResult CurlFtpStore(const FtpLogin& login, const FtpStoreJob& job);
FtpResult CurlFtpRetrieve(const FtpLogin& login, const FtpRetrieveJob& job);

}  // namespace quenbry
