// The extraction command started through a real rsh service on 127.0.0.1, and the wait for it.
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QTimer>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "window_qt/QtWorkflowWindow.h"
#include "platform/Platform.h"
#include "server_exchange/RemoteProcessing.h"
#include "settings/FTPMain.h"
#include "support/RshService.h"
#include "support/TempDir.h"

namespace quenbry {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::RshService;
using test::TempDir;
using test::TestData;

constexpr const char* LoginUser = "ftp-user-e4d2";
constexpr const char* LoginPassword = "ftp-pass-e4d2";

IniValue Value(const std::string& text) { return IniValue{text, ServerBytes(text)}; }

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Reaped by the wait: no zombie of the rsh client stays behind (inetd is a child of this test too).
bool Reaped(std::int32_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == -1 && errno == ECHILD;
}

// The settings of a run whose extraction command is the stand-in script: it records under prefix
// and takes delay seconds.
IniSettingsRecord Settings(const fs::path& prefix, int delay, const IniValue& saveFile,
                           const IniValue& ftpDirectory) {
    IniSettingsRecord settings;
    settings.FTP_SERVER = Value(RshService::Host);
    settings.FTP_USER = Value(LoginUser);
    settings.FTP_PASSWORD = Value(LoginPassword);
    settings.RSH_COMMAND =
        Value((TestData() / "extract_stub.sh").string() + " " + prefix.string() + " " + std::to_string(delay));
    settings.SAVE_FILE = saveFile;
    settings.FTP_DIRECTORY = ftpDirectory;
    return settings;
}

std::int32_t Start(const IniSettingsRecord& settings) {
    return Platform::Default().StartProcess(RshProgram, RshArguments(settings));
}

// The rsh client's exit status, as the wait learns it.
std::optional<int> WaitForExit(std::int32_t pid) {
    QtEventWait wait;
    return Platform::Default().WaitForExit(pid, wait);
}

// Waits, handling events, until file exists or about 30 s have passed; whether it exists then.
bool AppearsSoon(const fs::path& file) {
    for (int k = 0; k < 300 && !fs::exists(file); ++k) {
        QCoreApplication::processEvents();
        usleep(100 * 1000);
    }
    return fs::exists(file);
}

// Declared before the suites that run the service, so that nothing listens while it runs.
TEST(RemoteCommandWithoutService, NothingListeningEndsTheWaitWithTheClientsFailure) {
    RshService::AwaitFreePort(std::chrono::minutes(3));   // another checkout's service may hold it
    ASSERT_FALSE(RshService::PortInUse()) << "port 514 must be free for this case";
    TempDir dir("quenbry-rsh");
    const std::int32_t pid = Start(Settings(dir / "run", 0, Value("r.csv"), Value("/srv")));
    ASSERT_GT(pid, 0) << "the rsh client itself starts";
    const std::optional<int> status = WaitForExit(pid);
    ASSERT_TRUE(status.has_value()) << "the client's end is known";
    EXPECT_NE(*status, 0) << "a client that reached nobody must not count as a finished extraction";
    EXPECT_TRUE(Reaped(pid));
    EXPECT_FALSE(fs::exists(dir / "run.done"));
}

class RemoteCommand : public ::testing::Test {
protected:
    static void SetUpTestSuite() { service_ = std::make_unique<RshService>(); }
    static void TearDownTestSuite() { service_.reset(); }
    void SetUp() override {
        if (!service_->skipReason().empty()) GTEST_SKIP() << service_->skipReason();
        ASSERT_TRUE(service_->running()) << service_->failure();
    }
    void TearDown() override {
        if (HasFailure() && service_) std::cerr << "inetd:\n" << service_->log();
    }

    static std::unique_ptr<RshService> service_;
};

std::unique_ptr<RshService> RemoteCommand::service_;

struct ArgumentsCase {
    const char* name;
    IniValue saveFile;
    IniValue ftpDirectory;
    int delay;
    std::vector<std::string> arguments;
};

void PrintTo(const ArgumentsCase& c, std::ostream* os) { *os << c.name; }

const std::string SjisSaveFile = "\x83\x66\x81\x5B\x83\x5E.csv";   // "データ.csv"

const ArgumentsCase ArgumentsCases[] = {
    {"GetsSaveFileDirectoryAndRequestFileAfterItsOwnWords", Value("result.csv"), Value("/srv/quenbry"), 0,
     {"result.csv", "/srv/quenbry", "Quenbry.dat"}},
    {"DirectoryOfTwoWordsGivesTwoArguments", Value("result.csv"), Value("/srv/data set"), 0,
     {"result.csv", "/srv/data", "set", "Quenbry.dat"}},
    {"ShiftJisNamesArriveAsTheServersBytes", IniValue{"データ.csv", ServerBytes(SjisSaveFile)},
     IniValue{"/srv/データ", ServerBytes("/srv/\x83\x66\x81\x5B\x83\x5E")}, 0,
     {SjisSaveFile, "/srv/\x83\x66\x81\x5B\x83\x5E", "Quenbry.dat"}},
    {"Utf8NamesArriveAsTheServersBytes", Value("データ.csv"), Value("/srv/データ"), 0,
     {"データ.csv", "/srv/データ", "Quenbry.dat"}},
    {"CommandThatSleepsThreeSecondsIsWaitedFor", Value("result.csv"), Value("/srv"), 3,
     {"result.csv", "/srv", "Quenbry.dat"}},
};

class RemoteArguments : public RemoteCommand, public ::testing::WithParamInterface<ArgumentsCase> {};

TEST_P(RemoteArguments, ReachTheExtractionCommandAndTheWaitCoversItsRun) {
    const ArgumentsCase& c = GetParam();
    TempDir dir("quenbry-rsh");
    const std::int32_t pid = Start(Settings(dir / "run", c.delay, c.saveFile, c.ftpDirectory));
    ASSERT_GT(pid, 0);
    EXPECT_EQ(WaitForExit(pid), 0) << "the client ran the command to its end";

    EXPECT_TRUE(fs::exists(dir / "run.done")) << "the wait returned before the remote command ended";
    EXPECT_EQ(Lines(ReadBytes(dir / "run.args")), c.arguments);
    EXPECT_EQ(ReadBytes(dir / "run.stdin"), "");
    EXPECT_TRUE(Reaped(pid));
}

INSTANTIATE_TEST_SUITE_P(Rsh, RemoteArguments, ::testing::ValuesIn(ArgumentsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The connections to the service torn down while the extraction runs (the service's end of the
// command's connection reset, the standard error channel aborted): the client says so with its
// exit status, so a run does not fetch what the server folder holds halfway through the extraction.
// (rsh-redone's client ends with 0 when only the command's connection is reset and its standard
// error channel closes in order afterwards: that the tool cannot tell from a finished command.)
TEST_F(RemoteCommand, ConnectionResetDuringTheExtractionIsTheClientsFailure) {
    TempDir dir("quenbry-rsh");
    const std::int32_t pid = Start(Settings(dir / "run", 5, Value("r.csv"), Value("/srv")));
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(AppearsSoon(dir / "run.stdin")) << "the extraction never started";
    // Every connection between reserved ports on this host is the service's or its client's here.
    ASSERT_EQ(std::system("ss -K -t '( sport = :514 or ( sport < :1024 and dport < :1024 ) )' >/dev/null"), 0);
    const std::optional<int> status = WaitForExit(pid);
    ASSERT_TRUE(status.has_value());
    EXPECT_NE(*status, 0);
    EXPECT_TRUE(Reaped(pid));
}

// The tool's own standard input, here a pipe with text in it, never reaches the remote command.
TEST_F(RemoteCommand, DoesNotReadTheToolsStandardInput) {
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    const std::string typed = "typed-by-the-operator\n";
    ASSERT_EQ(write(input[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    close(input[1]);
    const int savedInput = dup(STDIN_FILENO);
    dup2(input[0], STDIN_FILENO);
    close(input[0]);

    TempDir dir("quenbry-rsh");
    const std::int32_t pid = Start(Settings(dir / "run", 0, Value("r.csv"), Value("/srv")));
    dup2(savedInput, STDIN_FILENO);
    close(savedInput);
    ASSERT_GT(pid, 0);
    WaitForExit(pid);

    EXPECT_TRUE(fs::exists(dir / "run.done"));
    EXPECT_EQ(ReadBytes(dir / "run.stdin"), "");
}

// Every process but this one: the rsh client, in.rshd, the remote shell and the command.
std::vector<std::string> OtherProcessTexts(const char* what) {
    std::vector<std::string> texts;
    std::error_code ec;
    const std::string self = std::to_string(getpid());
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos || name == self) continue;
        texts.push_back(ReadBytes(entry.path() / what));
    }
    return texts;
}

TEST_F(RemoteCommand, LoginAppearsOnNoCommandLineAndInNoEnvironment) {
    // As if the operator's shell carried the login too.
    setenv("FTP_USER", LoginUser, 1);
    setenv("FTP_PASSWORD", LoginPassword, 1);
    TempDir dir("quenbry-rsh");
    const std::string stub = (TestData() / "extract_stub.sh").string();
    const std::int32_t pid = Start(Settings(dir / "run", 2, Value("r.csv"), Value("/srv")));
    unsetenv("FTP_USER");
    unsetenv("FTP_PASSWORD");
    ASSERT_GT(pid, 0);

    int scans = 0;
    bool sawTheCommand = false;
    std::set<std::string> leaks;
    QTimer scan;
    QObject::connect(&scan, &QTimer::timeout, [&] {
        ++scans;
        for (const char* what : {"cmdline", "environ"}) {
            for (const std::string& text : OtherProcessTexts(what)) {
                if (text.find(stub) != std::string::npos && std::string(what) == "cmdline") sawTheCommand = true;
                if (text.find("e4d2") != std::string::npos) leaks.insert(std::string(what) + ": " + text);
            }
        }
    });
    scan.start(100);
    WaitForExit(pid);
    scan.stop();

    EXPECT_GT(scans, 3);
    EXPECT_TRUE(sawTheCommand) << "the scans never saw the remote command running";
    EXPECT_TRUE(leaks.empty()) << *leaks.begin();
    EXPECT_TRUE(fs::exists(dir / "run.done"));
}

}  // namespace
}  // namespace quenbry

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
