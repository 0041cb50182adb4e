/*
 * Reads FTP control traffic and sorts reply codes the same way for every client. FtpReplyLog pairs
 * each command sent with the last complete reply line that followed it. Received holds bytes until
 * an LF arrives, so a reply split across pieces is parsed only once it is whole. Sent must be
 * called before the bytes of its reply arrive, because each final line is filed under the newest
 * command.
 */
#include "platform/FtpPolicy.h"

#include <algorithm>
#include <utility>

namespace quenbry {

namespace {

constexpr int kLoginRefusedReply = 530;
// A size has at most this many digits: 2^64 has 20, and 19 always fit.
constexpr std::size_t kMostSizeDigits = 19;
constexpr std::string_view kSizeUnit = " bytes)";
constexpr std::string_view kPasswordCommand = "PASS ";
constexpr std::string_view kRetrieveCommand = "RETR ";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool StartsWith(std::string_view text, std::string_view start) {
    return text.substr(0, start.size()) == start;
}

}  // namespace

int ReplyCode(std::string_view line) {
    if (line.size() < 3 || !std::all_of(line.begin(), line.begin() + 3, IsDigit)) return 0;
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

bool IsLastReplyLine(std::string_view line) { return line.size() >= 4 && line[3] == ' ' && ReplyCode(line) > 0; }

std::uint64_t AnnouncedSize(std::string_view line) {
    const std::size_t unit = line.rfind(kSizeUnit);
    if (unit == std::string_view::npos) return 0;
    std::size_t begin = unit;
    while (begin > 0 && IsDigit(line[begin - 1])) --begin;
    // Rejects a line with no digits, digits at the very start with no room for "(", or more than
    // 19 digits. For "150 Opening (1234 bytes).", begin walks back over 1234 and finds the "(".
    if (begin == unit || begin == 0 || line[begin - 1] != '(' || unit - begin > kMostSizeDigits) return 0;
    std::uint64_t size = 0;
    // At most 19 digits keep the value below 10^19, which fits in 64 bits, so this sum cannot
    // overflow.
    for (std::size_t i = begin; i < unit; ++i) size = size * 10 + static_cast<std::uint64_t>(line[i] - '0');
    return size;
}

std::string LastReplyLine(std::string_view text) {
    constexpr std::string_view kLineEnds("\r\n\0", 3);
    const std::size_t end = text.find_last_not_of(kLineEnds);
    if (end == std::string_view::npos) return {};
    // Searches backwards from the last kept byte. For "226 Done\r\n", end is 7 and no earlier line
    // end exists, so start is 0 and the result is "226 Done".
    const std::size_t before = text.find_last_of("\r\n", end);
    const std::size_t start = before == std::string_view::npos ? 0 : before + 1;
    return std::string(text.substr(start, end - start + 1));
}

bool PositiveCompletion(int reply) { return reply >= 200 && reply < 300; }
bool NotRefused(int reply) { return reply >= 100 && reply < 400; }
bool Refusal(int reply) { return reply >= 400; }
bool PermanentRefusal(int reply) { return reply >= 500 && reply < 600; }

FtpError RefusalError(int reply) {
    return reply == kLoginRefusedReply ? FtpError::LoginRefused : FtpError::ServerRefused;
}

void FtpReplyLog::Sent(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (StartsWith(line, kPasswordCommand)) line = "PASS";
    exchanges_.push_back({std::move(line), 0});
}

void FtpReplyLog::Received(std::string_view bytes) {
    pending_ += bytes;
    std::size_t end;
    while ((end = pending_.find('\n')) != std::string::npos) {
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Lines of a multi-line reply ("230-...") are skipped, so only the final line sets the
        // reply.
        if (!IsLastReplyLine(line)) continue;
        lastReply_ = line;
        // The greeting arrives before any command, so it only sets lastReply_.
        if (exchanges_.empty()) continue;
        Exchange& last = exchanges_.back();
        last.reply = ReplyCode(line);
        // A later reply to another command leaves announced_ unchanged.
        if (line[0] == '1' && StartsWith(last.command, kRetrieveCommand)) announced_ = AnnouncedSize(line);
    }
}

int FtpReplyLog::ReplyTo(const std::string& command, std::size_t from) const {
    int reply = 0;
    for (std::size_t i = from; i < exchanges_.size(); ++i) {
        // Scanning to the end keeps the latest match, so a command sent twice reports its second
        // answer.
        if (exchanges_[i].command == command) reply = exchanges_[i].reply;
    }
    return reply;
}

int FtpReplyLog::ReplyToVerb(const std::string& verb) const {
    const std::size_t at = Find(verb);
    return at < exchanges_.size() ? exchanges_[at].reply : 0;
}

std::size_t FtpReplyLog::Find(const std::string& verb) const {
    for (std::size_t i = 0; i < exchanges_.size(); ++i) {
        if (StartsWith(exchanges_[i].command, verb)) return i;
    }
    return exchanges_.size();
}

FtpStageLimits StageLimits(const FtpTimeouts& timeouts) {
    const auto clamp = [](std::chrono::seconds limit) {
        return std::clamp(limit, std::chrono::seconds(1), FtpStageLimits::kLongestLimit);
    };
    return {clamp(timeouts.reply), clamp(timeouts.dataConnection), clamp(timeouts.stall)};
}

}  // namespace quenbry
