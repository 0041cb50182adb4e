// How every FTP client of the tool reads a server's replies and what limits it hands its library:
// the same rules for libcurl and WinInet, tried here on the bytes alone.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "platform/FtpPolicy.h"

namespace quenbry {
namespace {

using namespace std::chrono_literals;

// ---- One reply line: its code, whether it ends the reply, the size it announces.

struct LineRow {
    const char* name;
    std::string line;
    // 0 when the line does not start with three digits.
    int code;
    // True only for a code followed by a blank; a bare code or a code with '-' does not end the
    // reply.
    bool last;
    // The number of digits standing right after the last '(' that has any; 0 means no size.
    std::uint64_t announced;
};

// Makes gtest print only the row's name for a failing row.
void PrintTo(const LineRow& row, std::ostream* os) { *os << row.name; }

class ReplyLine : public ::testing::TestWithParam<LineRow> {};

TEST_P(ReplyLine, IsReadTheSameOnEveryPlatform) {
    const LineRow& row = GetParam();
    EXPECT_EQ(ReplyCode(row.line), row.code);
    EXPECT_EQ(IsLastReplyLine(row.line), row.last);
    EXPECT_EQ(AnnouncedSize(row.line), row.announced);
}

// "NineteenDigits" is below 18446744073709551615, the largest 64-bit value, and is kept. The
// twenty-digit "18446744073709551616" is that value plus one, so it overflows and announces 0. "22
// short" has no code, so it cannot end a reply either.
INSTANTIATE_TEST_SUITE_P(
    Rows, ReplyLine,
    ::testing::Values(
        LineRow{"AFinalLineGivesItsCode", "226 Transfer complete.", 226, true, 0},
        LineRow{"AContinuedLineHasACodeButDoesNotEndTheReply", "230-Welcome", 230, false, 0},
        LineRow{"ABareCodeWithoutItsBlankDoesNotEndTheReply", "226", 226, false, 0},
        LineRow{"TextWithoutDigitsHasNoCode", "Welcome to the server", 0, false, 0},
        LineRow{"TwoDigitsAreNoCode", "22 short", 0, false, 0},
        LineRow{"TheSizeInA150IsAnnounced", "150 Opening ASCII mode data connection for x.csv (1234 bytes).", 150,
                true, 1234},
        LineRow{"TheLastSizeOfTheLineCounts", "150 (7 bytes) then (1048576 bytes)", 150, true, 1048576},
        LineRow{"DigitsNotRightAfterAParenthesisAnnounceNothing", "150 Opening x.csv 1234 bytes)", 150, true, 0},
        LineRow{"AParenthesisWithoutDigitsAnnouncesNothing", "150 Opening x.csv ( bytes)", 150, true, 0},
        LineRow{"NineteenDigitsAreStillASize", "150 (9999999999999999999 bytes)", 150, true,
                9999999999999999999ULL},
        LineRow{"TwentyDigitsAreBeyondAnySize", "150 (18446744073709551616 bytes)", 150, true, 0},
        LineRow{"ALine150WithoutSizeAnnouncesNothing", "150 Here comes the directory listing.", 150, true, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The last line of a response text (WinInet hands the whole text at once).

struct TextRow {
    const char* name;
    std::string text;
    std::string lastLine;
};

void PrintTo(const TextRow& row, std::ostream* os) { *os << row.name; }

class ResponseText : public ::testing::TestWithParam<TextRow> {};

// LastReplyLine takes the whole text one call hands over and returns its last non-empty line
// without its line end.
TEST_P(ResponseText, EndsInItsLastLine) { EXPECT_EQ(LastReplyLine(GetParam().text), GetParam().lastLine); }

// The explicit length 14 (8 for "226 Done", 4 for the two CR LF pairs, 2 for the NULs) keeps the
// NUL bytes that a literal alone would cut off; trailing CR, LF and NUL are all skipped before the
// last line is taken.
INSTANTIATE_TEST_SUITE_P(
    Rows, ResponseText,
    ::testing::Values(TextRow{"OneLineWithoutItsLineEnd", "550 No such file.\r\n", "550 No such file."},
                      TextRow{"TheLastOfSeveralLines", "230-Welcome\r\n230-to it\r\n230 Login successful.\r\n",
                              "230 Login successful."},
                      TextRow{"TrailingLineEndsAndNulBytesAreSkipped", std::string("226 Done\r\n\r\n\0\0", 14),
                              "226 Done"},
                      TextRow{"LoneLineFeeds", "150 x\n226 y\n", "226 y"},
                      TextRow{"TextWithoutLineEnd", "226 y", "226 y"},
                      TextRow{"LineEndsAloneAreNoLine", "\r\n\r\n", ""},
                      TextRow{"NothingIsNoLine", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The control connection, as the bytes cross it.

TEST(ReplyLog, GivesEachCommandItsFinalReplyThoughRepliesComeInPiecesAndLines) {
    FtpReplyLog log;
    // This arrives before anything is sent, so it is the reply to no command.
    log.Received("220-Welcome\r\n220 Ready\r\n");   // the greeting answers no command
    log.Sent("USER op\r\n");
    // "331" arrives split over three calls and its CR LF over two; the log joins the pieces before
    // reading the code.
    log.Received("33");
    log.Received("1 Password required\r");
    log.Received("\n");
    log.Sent("PASS secret\r\n");
    log.Received("230 Logged in\r\n");
    log.Sent("CWD in\r\n");
    log.Received("550-No such folder\r\n550 Really not\r\n");
    // A command is looked up as sent, without its CR LF.
    EXPECT_EQ(log.ReplyTo("USER op"), 331);
    // PASS is logged without its argument, so only "PASS" finds it and "PASS secret" finds nothing
    // (0).
    EXPECT_EQ(log.ReplyTo("PASS"), 230) << "the password is not kept";
    EXPECT_EQ(log.ReplyTo("PASS secret"), 0);
    // The "550-" continuation does not end the reply; the final "550 Really not" does, and
    // LastReply gives that line.
    EXPECT_EQ(log.ReplyTo("CWD in"), 550);
    EXPECT_EQ(log.LastReply(), "550 Really not");
    EXPECT_EQ(log.ReplyTo("QUIT"), 0) << "not sent";
}

TEST(ReplyLog, ReadsTheSizeOnlyFromAPreliminaryReplyToRetr) {
    // A 150 reply to STOR announces a size in its text, yet Announced stays 0, since only a
    // preliminary reply to RETR counts.
    FtpReplyLog store;
    store.Sent("STOR up.dat");
    store.Received("150 Ok to send (99 bytes).\r\n");
    EXPECT_EQ(store.Announced(), 0u);

    FtpReplyLog fetch;
    fetch.Sent("RETR result.csv");
    // Both replies arrive in one piece; the 150 is preliminary and gives the size, the 226 is the
    // final reply.
    fetch.Received("150 Opening (1234 bytes).\r\n226 Transfer complete (1234 bytes).\r\n");
    EXPECT_EQ(fetch.Announced(), 1234u);
    EXPECT_EQ(fetch.ReplyToVerb("RETR "), 226) << "the final reply to RETR, not its preliminary one";
}

TEST(ReplyLog, TellsTheRepliesOfCommandsSentAfterAGivenOne) {
    FtpReplyLog log;
    log.Sent("DELE old.csv");
    log.Received("550 Refused\r\n");
    log.Sent("STOR Quenbry.dat");
    log.Received("150 Go\r\n226 Done\r\n");
    log.Sent("DELE old.csv");
    // Find gives the index of the sent command that starts with the prefix; commands are counted
    // from 0 in sending order.
    const std::size_t stored = log.Find("STOR ");
    EXPECT_EQ(stored, 1u);
    // With an index, only commands sent after it count, so the first DELE and its 550 are out of
    // view and the later DELE is still unanswered.
    EXPECT_EQ(log.ReplyTo("DELE old.csv", stored), 0) << "sent after the store, not answered";
    EXPECT_EQ(log.ReplyTo("DELE old.csv"), 0) << "the last one sent counts";
    // With no match, Find returns the number of commands sent, 3 here, one past the last index.
    EXPECT_EQ(log.Find("RETR "), 3u) << "none: the count";
    log.Received("250 Deleted\r\n");
    // The 250 now answers the DELE sent after the store.
    EXPECT_EQ(log.ReplyTo("DELE old.csv", stored), 250);
}

// ---- What a reply means.

struct MeaningRow {
    int reply;
    bool positive, notRefused, refusal, permanent;
    // The error that RefusalError gives for this reply.
    FtpError asRefusal;
};

class ReplyMeaning : public ::testing::TestWithParam<MeaningRow> {};

TEST_P(ReplyMeaning, IsOneClass) {
    const MeaningRow& row = GetParam();
    EXPECT_EQ(PositiveCompletion(row.reply), row.positive);
    EXPECT_EQ(NotRefused(row.reply), row.notRefused);
    EXPECT_EQ(Refusal(row.reply), row.refusal);
    EXPECT_EQ(PermanentRefusal(row.reply), row.permanent);
    EXPECT_EQ(RefusalError(row.reply), row.asRefusal);
}

// 2xx is a positive completion; 1xx and 3xx are not refused but not complete either; 4xx is a
// refusal that is not permanent; 5xx is a permanent one. 0, no reply at all, is none of these. 530
// maps to LoginRefused, and every other row, 0 included, maps to ServerRefused.
INSTANTIATE_TEST_SUITE_P(Rows, ReplyMeaning,
                         ::testing::Values(MeaningRow{0, false, false, false, false, FtpError::ServerRefused},
                                           MeaningRow{150, false, true, false, false, FtpError::ServerRefused},
                                           MeaningRow{250, true, true, false, false, FtpError::ServerRefused},
                                           MeaningRow{350, false, true, false, false, FtpError::ServerRefused},
                                           MeaningRow{450, false, false, true, false, FtpError::ServerRefused},
                                           MeaningRow{530, false, false, true, true, FtpError::LoginRefused},
                                           MeaningRow{550, false, false, true, true, FtpError::ServerRefused}),
                         [](const auto& info) { return std::to_string(info.param.reply); });

// ---- The limits as the libraries take them.

struct LimitRow {
    const char* name;
    std::chrono::seconds given;
    std::chrono::seconds taken;
};

void PrintTo(const LimitRow& row, std::ostream* os) { *os << row.name; }

class StageLimit : public ::testing::TestWithParam<LimitRow> {};

TEST_P(StageLimit, IsNeverNoLimitAndFitsEveryLibrary) {
    const LimitRow& row = GetParam();
    // Each limit of FtpTimeouts alone, so that one cannot stand in for another.
    const FtpStageLimits reply = StageLimits({.reply = row.given, .dataConnection = 7s, .stall = 8s});
    const FtpStageLimits data = StageLimits({.reply = 6s, .dataConnection = row.given, .stall = 8s});
    const FtpStageLimits stall = StageLimits({.reply = 6s, .dataConnection = 7s, .stall = row.given});
    EXPECT_EQ(reply.reply, row.taken);
    EXPECT_EQ(data.dataConnection, row.taken);
    EXPECT_EQ(stall.stall, row.taken);
    EXPECT_EQ(reply.dataConnection, 7s);
    EXPECT_EQ(data.stall, 8s);
    EXPECT_EQ(stall.reply, 6s);
    // The limit taken, in milliseconds, must fit a signed 32-bit count; 0x7fffffff ms is about
    // 24.8 days.
    EXPECT_LE(std::chrono::milliseconds(row.taken).count(), 0x7fffffffLL);
}

// 20 days is 1,728,000,000 ms, below the 32-bit bound, and is kept. 365 days is 31,536,000,000 ms,
// above it, and becomes kLongestLimit. Zero and negative limits both become 1 s.
INSTANTIATE_TEST_SUITE_P(
    Rows, StageLimit,
    ::testing::Values(LimitRow{"AGivenLimitIsKept", 30s, 30s}, LimitRow{"ZeroWouldMeanNoLimitAndIsOneSecond", 0s, 1s},
                      LimitRow{"ANegativeLimitIsOneSecond", -5s, 1s},
                      LimitRow{"ALimitOfDaysIsKept", std::chrono::hours(24 * 20), std::chrono::hours(24 * 20)},
                      LimitRow{"ALimitBeyond32BitsOfMillisecondsIsCut", std::chrono::hours(24 * 365),
                               FtpStageLimits::kLongestLimit}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quenbry
