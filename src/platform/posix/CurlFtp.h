#pragma once
// The FTP client over libcurl: one connection per call, active mode (PORT), type A with the bytes
// moved unchanged in both directions, names sent to the server as the bytes given.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "server_exchange/FtpOptions.h"

namespace quenbry {

struct FtpLogin {
    std::string host;       // name or IPv4 address; an IPv6 address in brackets
    std::int32_t port = 21;
    std::string user;
    std::string password;   // handed to libcurl's password option and nowhere else
    FtpTimeouts timeouts;
};

// Logs in, tries "CWD folder" (skipped when folder is empty; a failure leaves the login folder),
// stores the rest of `source` as `file`, then sends each of `afterStore`, whose failures are
// ignored. true only when the server confirmed the store; a read error of source is a failure.
bool FtpStore(const FtpLogin& login, const std::string& folder, const std::string& file, std::FILE* source,
              const std::vector<std::string>& afterStore);

// Logs in, tries "CWD folder" as FtpStore does, and writes `file` into `sink` as the server sends
// it in type A (line ends as on the wire). true only when the server sent it whole and confirmed
// it; sink may hold part of the file otherwise.
bool FtpRetrieve(const FtpLogin& login, const std::string& folder, const std::string& file, std::FILE* sink);

}  // namespace quenbry
