// rsh.exe, the Windows program's rsh client, run under Wine against the real rsh service on
// 127.0.0.1, side by side with the Linux client that the Linux program uses.
//
// Needs the cross-built tree and a Wine prefix (bash scripts/test-windows.sh exports both):
//   QUENBRY_WINDOWS_BUILD_DIR  the Windows build folder that holds rsh.exe
//   QUENBRY_WINEPREFIX         a prefix made by scripts/wine-env.sh
//   QUENBRY_WINE_LOCPATH       its private locale folder (code page 932); the rows that depend on
//                              the code page skip without it
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/RshService.h"
#include "support/TempDir.h"
#include "windows/WineRun.h"

namespace quenbry {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::RshService;
using test::TempDir;
using test::WriteBytes;
using test::wine::Env;
using Result = test::wine::Ran;
namespace wine = test::wine;

constexpr const char* LinuxClient = "/usr/bin/rsh";
constexpr const char* Objdump = "x86_64-w64-mingw32-objdump";
// Another developer's test may hold port 514 for a while; this suite waits its turn.
constexpr auto PortWait = std::chrono::minutes(3);

std::optional<fs::path> FindRshExe() {
    const fs::path dir = wine::BuildDir();
    if (dir.empty()) return std::nullopt;
    for (const char* known : {"src/rsh_client/rsh.exe", "rsh_client/rsh.exe", "rsh.exe"}) {
        if (fs::is_regular_file(dir / known)) return dir / known;
    }
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->path().filename() == "rsh.exe" && it->is_regular_file(ec)) return it->path();
    }
    return std::nullopt;
}

// Runs argv with standard input at its end; standard output and error are kept apart. With
// windows, the environment is the private Wine's and no display is offered.
Result RunProgram(const std::vector<std::string>& argv, bool windows) { return wine::Run(argv, {.wine = windows}); }

std::vector<std::string> Joined(std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

class RshExe : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        exe_ = FindRshExe();
        if (!exe_ || Env("QUENBRY_WINEPREFIX").empty()) return;
        prefix_ = std::make_unique<wine::SharedPrefixUse>();
        RshService::AwaitFreePort(PortWait);
        service_ = std::make_unique<RshService>();
    }
    static void TearDownTestSuite() {
        service_.reset();
        prefix_.reset();
    }
    void SetUp() override {
        if (const std::string why = wine::SkipReason(); !why.empty()) GTEST_SKIP() << why;
        ASSERT_TRUE(exe_.has_value()) << "no rsh.exe under " << wine::BuildDir();
        if (!service_->skipReason().empty()) GTEST_SKIP() << service_->skipReason();
        ASSERT_TRUE(service_->running()) << service_->failure();
    }
    void TearDown() override {
        if (HasFailure() && service_) std::cerr << "inetd:\n" << service_->log();
    }

    // rsh.exe under Wine (env set over the rest of its environment), and the Linux client with the
    // same arguments after the host.
    static Result Windows(const std::string& host, const std::vector<std::string>& rest,
                          const std::vector<std::pair<std::string, std::string>>& env = {}) {
        return wine::RunUnderWine(*exe_, Joined({host}, rest), {.env = env});
    }
    static Result Linux(const std::string& host, const std::vector<std::string>& rest) {
        return RunProgram(Joined({LinuxClient, "-n", host}, rest), false);
    }

    static std::optional<fs::path> exe_;
    static std::unique_ptr<RshService> service_;
    static inline std::unique_ptr<wine::SharedPrefixUse> prefix_;
};

std::optional<fs::path> RshExe::exe_;
std::unique_ptr<RshService> RshExe::service_;

// Every byte value, CR LF and lone CR and LF, NULs, and more than one read's worth.
std::string AllBytes() {
    std::string bytes;
    for (int round = 0; round < 800; ++round) {
        for (int b = 0; b < 256; ++b) bytes += static_cast<char>((b + round) & 0xFF);
        bytes += "\r\n\r\n\n\r";
    }
    return bytes;
}

struct OutputCase {
    const char* name;
    std::vector<std::string> words;   // after "-l root"; "@FILE@" stands for the sample file
    std::string expected;             // the remote output, which the Linux client gets too
};

void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

const OutputCase OutputCases[] = {
    {"OutputComesBackAsTheRemoteCommandWroteIt", {"echo", "hello"}, "hello\n"},
    {"BinaryOutputComesBackByteForByte", {"cat", "@FILE@"}, AllBytes()},
    {"WordsWithBlanksAndQuotesAreJoinedWithOneBlankForTheRemoteShell",
     {"printf", "'[%s]'", "a b", "'c  d'", "\"e  f\"", "g\\ h", "$((1+2))"}, "[a][b][c  d][e  f][g h][3]"},
    {"OptionsAfterTheCommandBelongToTheCommand", {"echo", "-n", "x", "-l", "y"}, "x -l y"},
    {"RemoteCommandReadsTheEndOfItsInputAtOnce", {"cat"}, ""},
    {"FailingRemoteCommandStillEndsWithStatusZero", {"sh", "-c", "'echo out; exit 3'"}, "out\n"},
};

class RshExeOutput : public RshExe, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(RshExeOutput, MatchesTheLinuxClient) {
    const OutputCase& c = GetParam();
    TempDir dir("quenbry-rsh-exe");
    WriteBytes(dir / "sample.bin", AllBytes());
    std::vector<std::string> rest{"-l", "root"};
    for (const std::string& w : c.words) rest.push_back(w == "@FILE@" ? (dir / "sample.bin").string() : w);

    const Result windows = Windows(RshService::Host, rest);
    const Result linux = Linux(RshService::Host, rest);
    EXPECT_EQ(windows.exitCode, 0) << windows.err;
    EXPECT_TRUE(windows.out == c.expected) << "got " << windows.out.size() << " bytes, expected "
                                           << c.expected.size() << ":\n"
                                           << windows.out.substr(0, 200);
    EXPECT_EQ(windows.err, "");
    EXPECT_EQ(windows.exitCode, linux.exitCode);
    EXPECT_TRUE(windows.out == linux.out) << "the Linux client got:\n" << linux.out.substr(0, 200);
}

INSTANTIATE_TEST_SUITE_P(Rsh, RshExeOutput, ::testing::ValuesIn(OutputCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ExitCase {
    const char* name;
    std::string host;
    std::vector<std::string> rest;
    int exitCode;
    std::string inStdout;   // "" : standard output stays empty
    std::string inStderr;   // "" : standard error stays empty
    bool sameAsLinuxClient;
};

void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

// 127.0.0.2 is a loopback address where nothing listens: the service binds 127.0.0.1:514 only.
const ExitCase ExitCases[] = {
    {"RefusedLoginEndsWithStatusZeroAndTheServersTextAsOutput", "127.0.0.1", {"-l", "daemon", "echo", "x"}, 0,
     "Authentication failure", "", true},
    {"NothingListeningEndsWithStatusOneAndNamesTheHost", "127.0.0.2", {"-l", "root", "echo", "x"}, 1, "",
     "127.0.0.2", true},
    {"UserBeforeTheHostIsAcceptedToo", "-l", {"root", "127.0.0.1", "echo", "x"}, 0, "x\n", "", false},
    {"MissingCommandIsAUsageError", "127.0.0.1", {"-l", "root"}, 1, "", "usage", false},
};

class RshExeExit : public RshExe, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(RshExeExit, StatusAndMessagesAreWhatTheCallerExpects) {
    const ExitCase& c = GetParam();
    const Result windows = Windows(c.host, c.rest);
    EXPECT_EQ(windows.exitCode, c.exitCode) << windows.err;
    if (c.inStdout.empty()) {
        EXPECT_EQ(windows.out, "");
    } else {
        EXPECT_NE(windows.out.find(c.inStdout), std::string::npos) << windows.out;
    }
    if (c.inStderr.empty()) {
        EXPECT_EQ(windows.err, "");
    } else {
        EXPECT_NE(windows.err.find(c.inStderr), std::string::npos) << windows.err;
    }
    if (c.sameAsLinuxClient) {
        const Result linux = Linux(c.host, c.rest);
        EXPECT_EQ(windows.exitCode, linux.exitCode) << linux.err;
        EXPECT_EQ(windows.out, linux.out);
    }
}

INSTANTIATE_TEST_SUITE_P(Rsh, RshExeExit, ::testing::ValuesIn(ExitCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A server that takes the connection and then says nothing: the kernel accepts for a listener that
// never calls accept(). The client gives up after its time limit for the login instead of waiting
// forever. The listener is on 127.0.0.2, beside the service on 127.0.0.1, under the same lock.
TEST_F(RshExe, ServerThatAcceptsButNeverAnswersEndsWithStatusOne) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    const int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(514);
    inet_pton(AF_INET, "127.0.0.2", &address.sin_addr);
    const bool listening = ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                           ::listen(listener, 4) == 0;
    const int bindError = errno;
    Result windows;
    if (listening) windows = Windows("127.0.0.2", {"-l", "root", "echo", "x"});
    ::close(listener);
    ASSERT_TRUE(listening) << "cannot listen on 127.0.0.2:514: " << std::strerror(bindError);
    EXPECT_EQ(windows.exitCode, 1);
    EXPECT_EQ(windows.out, "");
    EXPECT_NE(windows.err.find("127.0.0.2"), std::string::npos) << windows.err;
    EXPECT_NE(windows.err.find("timed out"), std::string::npos) << windows.err;
}

struct CodePageCase {
    const char* name;
    std::string word;
    int exitCode;
    std::string out;
    std::string inStderr;
};

void PrintTo(const CodePageCase& c, std::ostream* os) { *os << c.name; }

// The settings file of a Japanese PC is in code page 932: the server gets those bytes, not UTF-8.
const CodePageCase CodePageCases[] = {
    {"JapaneseWordArrivesInCodePage932", "設定", 0, "\x90\xdd\x92\xe8\n", ""},
    {"WordOutsideCodePage932IsRefusedRatherThanSentAsQuestionMarks", "caf\xc3\xa9", 1, "", "code page 932"},
};

// The exit status, the echoed word's bytes, and nothing on standard error but the refusal.
void ExpectAnswer(const Result& windows, const CodePageCase& c) {
    EXPECT_EQ(windows.exitCode, c.exitCode) << windows.err;
    EXPECT_EQ(windows.out, c.out);
    if (c.inStderr.empty()) {
        EXPECT_EQ(windows.err, "");
    } else {
        EXPECT_NE(windows.err.find(c.inStderr), std::string::npos) << windows.err;
    }
}

class RshExeCodePage : public RshExe, public ::testing::WithParamInterface<CodePageCase> {};

TEST_P(RshExeCodePage, SendsTheAnsiBytes) {
    if (Env("QUENBRY_WINE_LOCPATH").empty()) GTEST_SKIP() << "QUENBRY_WINE_LOCPATH is unset: Wine runs in code page 1252";
    const CodePageCase& c = GetParam();
    const Result windows = Windows(RshService::Host, {"-l", "root", "echo", c.word});
    ExpectAnswer(windows, c);
}

INSTANTIATE_TEST_SUITE_P(Rsh, RshExeCodePage, ::testing::ValuesIn(CodePageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Started by the Windows program, the words are bytes already in the server's encoding, one per
// UTF-16 unit (QUENBRY_ARGUMENT_BYTES=1): they reach the server unchanged, whatever the code page.
// Each unit U+0080-U+00FF goes through Wine's command line as that character's UTF-8 here.
const CodePageCase ArgumentBytesCases[] = {
    {"ShiftJisBytesArriveUnchanged", "\xC2\x90\xC3\x9D\xC2\x92\xC3\xA8", 0, "\x90\xdd\x92\xe8\n", ""},
    {"Utf8BytesArriveUnchanged", "\xC3\xA8\xC2\xA8\xC2\xAD\xC3\xA5\xC2\xAE\xC2\x9A", 0,
     "\xe8\xa8\xad\xe5\xae\x9a\n", ""},
    {"WordThatIsNoBytesIsRefused", "設定", 1, "", "bytes"},
};

class RshExeArgumentBytes : public RshExe, public ::testing::WithParamInterface<CodePageCase> {};

TEST_P(RshExeArgumentBytes, SendsTheBytesItWasGiven) {
    const CodePageCase& c = GetParam();
    const Result windows =
        Windows(RshService::Host, {"-l", "root", "echo", c.word}, {{"QUENBRY_ARGUMENT_BYTES", "1"}});
    ExpectAnswer(windows, c);
}

INSTANTIATE_TEST_SUITE_P(Rsh, RshExeArgumentBytes, ::testing::ValuesIn(ArgumentBytesCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Copied to a Windows PC on its own, rsh.exe must start: a 64-bit program that needs only DLLs
// every Windows has.
TEST(RshExeFile, IsX8664AndImportsOnlySystemDlls) {
    const std::optional<fs::path> exe = FindRshExe();
    if (Env("QUENBRY_WINDOWS_BUILD_DIR").empty()) GTEST_SKIP() << "QUENBRY_WINDOWS_BUILD_DIR is unset";
    ASSERT_TRUE(exe.has_value());
    const Result dump = RunProgram({Objdump, "-p", exe->string()}, false);
    ASSERT_EQ(dump.exitCode, 0) << dump.err;
    EXPECT_NE(dump.out.find("file format pei-x86-64"), std::string::npos);
    const std::set<std::string> system{"KERNEL32.DLL", "MSVCRT.DLL", "WS2_32.DLL", "ADVAPI32.DLL"};
    std::istringstream lines(dump.out);
    int imports = 0;
    for (std::string line; std::getline(lines, line);) {
        const auto at = line.find("DLL Name: ");
        if (at == std::string::npos) continue;
        std::string dll = line.substr(at + 10);
        for (char& ch : dll) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        ++imports;
        EXPECT_EQ(system.count(dll), 1u) << "imports " << dll;
    }
    EXPECT_GT(imports, 0);
}

}  // namespace
}  // namespace quenbry
