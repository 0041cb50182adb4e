#pragma once
// What every FTP client of this tool decides the same way, whatever library moves the bytes: how
// a server's replies are read, which reply means what, and the time limits each library is given.
// The platform files (posix/CurlFtp.cpp, windows/WinInetFtp.cpp) keep only the library calls.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Platform.h"

namespace quenbry {

// A transfer moving fewer bytes a second than this for the stall limit counts as stalled: a server
// that trickles a byte now and then must not hold the window, which handles no events meanwhile.
inline constexpr std::uint64_t kStalledBelowBytesPerSecond = 1024;

// The reply code that begins line ("550 No such file" gives 550); 0 when line does not begin with
// three digits.
int ReplyCode(std::string_view line);

// Whether line is the last line of a reply: three digits and a blank ("226 Done"); a line of a
// multi-line reply ("230-Welcome") or anything else is not.
bool IsLastReplyLine(std::string_view line);

// The size a preliminary reply announces ("150 Opening (1234 bytes)."): the digits right after the
// last "(" before " bytes)"; 0 when there are none, when they are not right after a "(", or when
// they are more than 19 digits (beyond what a size can be).
std::uint64_t AnnouncedSize(std::string_view line);

// The last non-empty line of a response text, without its line end (CR, LF or NUL bytes); empty
// for a text of line ends alone.
std::string LastReplyLine(std::string_view text);

// Reply classes. 0 (no reply) is none of them.
bool PositiveCompletion(int reply);   // 2xx: done
bool NotRefused(int reply);           // 1xx to 3xx: the command was taken
bool Refusal(int reply);              // 4xx and above: refused, for now or for good
bool PermanentRefusal(int reply);     // 5xx: refused for good (a 4xx may pass if tried again)

// The error of a command the server refused with reply: 530 (not logged in) is LoginRefused,
// every other ServerRefused.
FtpError RefusalError(int reply);

// The commands sent on one control connection and the last reply to each, fed with the bytes as
// they cross (replies may come in pieces and in several lines). The password is not kept.
class FtpReplyLog {
public:
    // A command line as sent; its line end is dropped, "PASS x" is kept as "PASS".
    void Sent(std::string line);
    // Bytes the server sent, in any pieces; a line is taken once its LF has come.
    void Received(std::string_view bytes);

    // The last reply to the last command equal to `command` sent at or after exchange `from`; 0
    // when there is none or it was not answered.
    int ReplyTo(const std::string& command, std::size_t from = 0) const;
    // The last reply to the first command that begins with `verb` ("STOR "); 0 as for ReplyTo.
    int ReplyToVerb(const std::string& verb) const;
    // The index of the first command that begins with `verb`; the count of commands when none does.
    std::size_t Find(const std::string& verb) const;
    // The size a preliminary reply to RETR announced; 0 when none was announced.
    std::uint64_t Announced() const { return announced_; }
    // The last line of the server's last reply, without its line end; empty before any reply.
    const std::string& LastReply() const { return lastReply_; }

private:
    struct Exchange {
        std::string command;
        int reply = 0;
    };
    std::vector<Exchange> exchanges_;
    std::string pending_;
    std::string lastReply_;
    std::uint64_t announced_ = 0;
};

// The limits of FtpTimeouts as the libraries take them: whole seconds, at least 1 s (0 or less would
// mean "no limit" to a library) and at most kLongestLimit, so that each also fits as milliseconds
// in 32 bits (WinInet's DWORD, a long on Windows).
struct FtpStageLimits {
    static constexpr std::chrono::seconds kLongestLimit{2147483};
    std::chrono::seconds reply;
    std::chrono::seconds dataConnection;
    std::chrono::seconds stall;
};
FtpStageLimits StageLimits(const FtpTimeouts& timeouts);

}  // namespace quenbry
