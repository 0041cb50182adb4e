#pragma once
// Time limits of the FTP transfers. The window handles no events while a transfer runs, so a
// server that stops answering must not hold the program for longer than these.
#include <chrono>

namespace quenbry {

struct FtpTimeouts {
    std::chrono::seconds reply{30};            // connect, greeting, login, and each later reply
    std::chrono::seconds dataConnection{30};   // the server opening the data connection (active mode)
    std::chrono::seconds stall{30};            // a transfer moving under 1 byte/s this long
};

// The limits that FtpUpload and FtpDownload use from their next call on (30 s each at start);
// values under 1 s count as 1 s.
FtpTimeouts GetFtpTimeouts();
void SetFtpTimeouts(const FtpTimeouts& timeouts);

}  // namespace quenbry
