// The Windows program's SSH mode under Wine: chain_runner.exe (the whole chain of one button press
// over a console stand-in for the window) against a real OpenSSH server on 127.0.0.1, with the
// transport cross-built over the static libssh2 and OpenSSL. Skips when the Windows build has no
// SSH (scripts/build-ssh-windows.sh was not run for it).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/FaultRows.h"
#include "support/SshServer.h"
#include "support/TempDir.h"
#include "windows/WineRun.h"

namespace quenbry {
namespace {

namespace fs = std::filesystem;
using test::Lines;
using test::wine::Ran;

// The FTP password written into every INI; the first test checks that it shows up in neither the
// runner's log nor the server's log.
const std::string kPassword = "ftp-secret-4471";
// Put on the server as result.csv before each run, so that a download that matches the server's
// file but starts with the channel header proves the extraction replaced it.
const std::string kOlderCsv = "an older run's CSV\r\n";

fs::path ChainDir() { return test::wine::BuildDir() / "tests/windows_platform/chain"; }

// Returns, in log order, the rest of each line that starts with the word and one space; for
// example "end status= button=on closing=0" with word "end" gives "status= button=on closing=0". A
// line holding the bare word alone is not matched.
std::vector<std::string> Entries(const std::string& log, const std::string& word) {
    std::vector<std::string> found;
    for (const std::string& line : Lines(log)) {
        if (line.rfind(word + " ", 0) == 0) found.push_back(line.substr(word.size() + 1));
    }
    return found;
}

// The Wine prefix and the SSH server are made once and shared by every test of the suite; each
// test gets its own temporary folder in dir_.
class WindowsSsh : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // When Wine is unusable or the SSH dependencies were never built, nothing is made, and
        // SetUp later skips because server_ stays null.
        if (!test::wine::SkipReason().empty()) return;
        if (!fs::exists(test::wine::BuildDir() / "ssh-deps/.built")) return;
        // chain_runner.exe registers its Excel stand-in in the shared prefix.
        prefix_ = std::make_unique<test::wine::SharedPrefixUse>(test::wine::Excel::Registered);
        server_ = std::make_unique<test::SshServer>();
    }
    static void TearDownTestSuite() {
        // Torn down in the reverse of the order they were made: the server first, then the prefix.
        server_.reset();
        prefix_.reset();
    }

    void SetUp() override {
        // The Wine reason is checked first, so a machine without Wine reports that rather than the
        // missing SSH build.
        if (const std::string why = test::wine::SkipReason(); !why.empty()) GTEST_SKIP() << why;
        if (!server_) GTEST_SKIP() << "the Windows build has no SSH (bash scripts/build-ssh-windows.sh)";
        // The folder is opened to other users for reading and traversal so the server's account,
        // which is handed the server subtree below, can reach its files.
        fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
        fs::create_directories(work() / "keys");
        fs::create_directories(serverFolder());
        fs::create_directories(work() / "csv");
        test::WriteBytes(serverFolder() / "result.csv", kOlderCsv);
        // Ownership is handed over after the folder and the older CSV are written, so the SFTP
        // server's user can replace and remove them.
        test::GiveTo(dir_ / "server", server_->uid(), server_->gid());
        fs::copy_file(server_->userKey(), work() / "keys/id_ed25519");
        // The key is narrowed to owner read and write; KeyOthersMayReadFailsTheLoad widens exactly
        // this mode to make the load fail.
        fs::permissions(work() / "keys/id_ed25519", fs::perms::owner_read | fs::perms::owner_write);
        // known_hosts already holds the server's line, so a normal run asks no host-key question;
        // the unknown-host tests delete this file.
        test::WriteBytes(work() / "known_hosts", server_->KnownHostsLine() + "\n");
    }

    fs::path work() const { return dir_ / "work"; }
    fs::path serverFolder() const { return dir_ / "server/data"; }

    // The INI is in CRLF with Windows-style relative paths for SAVE_PATH and SSH_KEY, resolved
    // from the work folder. FTP_DIRECTORY is the Linux path, because the server reads it. Channels
    // 101 and 205 are what give the CSV its "Time,CH101,CH205" header.
    std::string Ini(const std::string& command) const {
        return "[FTP_CONFIG]\r\nFTP_SERVER=127.0.0.1\r\nFTP_USER=op\r\nFTP_PASSWORD=" + kPassword +
               "\r\nFTP_DIRECTORY=" + serverFolder().string() + "\r\n[RSH_CONFIG]\r\nRSH_COMMAND=" + command +
               "\r\n[SAVE_DIRECTORY]\r\nSAVE_PATH=.\\csv\r\nSAVE_FILE=result.csv\r\n[LOG_DATA]\r\nLOG_PATH=.\r\n"
               "LOG_FLG=0\r\n[QEB_CONFIG]\r\nQEB_COUNT=2\r\nQEB1=101\r\nQEB2=205\r\n[SSH_CONFIG]\r\nSSH_ENABLE=1\r\n"
               "SSH_PORT=" + std::to_string(server_->port()) + "\r\nSSH_USER=" + test::SshServer::user() +
               "\r\nSSH_KEY=keys\\id_ed25519\r\nSSH_KNOWN_HOSTS=known_hosts\r\n";
    }

    // The INI is rewritten on each call, so the command chooses the remote step. The span covers
    // five seconds, 08:00:00 to 08:00:04. Extra flags go before the final "run". The checks on
    // hanging and on the exit code do not abort the test, so the log is still returned for the
    // caller's checks.
    std::string Run(const std::string& command, const std::vector<std::string>& extra = {}) {
        test::WriteBytes(work() / "Quenbry.ini", Ini(command));
        std::vector<std::string> args{"--log", test::wine::WinPath(dir_ / "runner.log"), "--ftp-limit", "20",
                                      "--start", "20240305080000", "--end", "20240305080004", "--no-excel"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back("run");
        const Ran ran = test::wine::RunUnderWine(ChainDir() / "chain_runner.exe", args,
                                                 {.cwd = work(), .limit = std::chrono::seconds(180)});
        const std::string log = test::ReadBytes(dir_ / "runner.log");
        EXPECT_FALSE(ran.hung) << log;
        EXPECT_EQ(ran.exitCode, 0) << ran.err << log;
        return log;
    }

    std::string Extraction() const {
        return "/usr/bin/python3 " + (fs::path(QUENBRY_SOURCE_DIR) / "demo/extract.py").string();
    }

    static std::unique_ptr<test::SshServer> server_;
    static inline std::unique_ptr<test::wine::SharedPrefixUse> prefix_;
    test::TempDir dir_{"wine-ssh"};
};

std::unique_ptr<test::SshServer> WindowsSsh::server_;

// An empty status means the run succeeded. The saved CSV must equal the server's copy, and the
// uploaded request must equal the local Quenbry.dat.
TEST_F(WindowsSsh, WholeChainFetchesTheExtractionsCsv) {
    const std::string log = Run(Extraction());
    EXPECT_EQ(Entries(log, "end"), std::vector<std::string>{"status= button=on closing=0"}) << log;
    const std::string csv = test::ReadBytes(work() / "csv/result.csv");
    EXPECT_EQ(csv, test::ReadBytes(serverFolder() / "result.csv"));
    EXPECT_EQ(csv.rfind("Time,CH101,CH205\r\n", 0), 0u) << csv;
    EXPECT_EQ(test::ReadBytes(serverFolder() / "Quenbry.dat"), test::ReadBytes(work() / "Quenbry.dat"));
    EXPECT_EQ(log.find(kPassword), std::string::npos);
    EXPECT_EQ(server_->log().find(kPassword), std::string::npos);
}

TEST_F(WindowsSsh, UnknownHostRefusedStopsTheUpload) {
    // With no known_hosts and no --trust-new-host, the runner answers the host-key question with a
    // refusal.
    fs::remove(work() / "known_hosts");
    const std::string log = Run(Extraction());
    const std::vector<std::string> asked = Entries(log, "hostkey-question");
    ASSERT_EQ(asked.size(), 1u) << log;
    EXPECT_NE(asked[0].find(server_->Fingerprint()), std::string::npos) << asked[0];
    EXPECT_EQ(Entries(log, "end"),
              std::vector<std::string>{"status=サーバ設定ファイルアップロード失敗 button=on closing=0"}) << log;
    EXPECT_FALSE(fs::exists(work() / "known_hosts"));
    EXPECT_FALSE(fs::exists(serverFolder() / "Quenbry.dat"));
}

TEST_F(WindowsSsh, UnknownHostTrustedIsAddedAndTheRunGoesOn) {
    fs::remove(work() / "known_hosts");
    // With --trust-new-host, known_hosts must come back holding exactly the server's line, with
    // nothing else in it.
    const std::string log = Run(Extraction(), {"--trust-new-host"});
    EXPECT_EQ(Entries(log, "hostkey-question").size(), 1u) << log;
    EXPECT_EQ(Entries(log, "end"), std::vector<std::string>{"status= button=on closing=0"}) << log;
    EXPECT_EQ(test::ReadBytes(work() / "known_hosts"), server_->KnownHostsLine() + "\n");
}

TEST_F(WindowsSsh, KeyOthersMayReadFailsTheLoad) {
    fs::permissions(work() / "keys/id_ed25519", fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    const std::string before = server_->log();
    const std::string log = Run(Extraction());
    EXPECT_EQ(Entries(log, "end"), std::vector<std::string>{"status=INIファイル読み込み失敗 button=on closing=0"}) << log;
    // An unchanged server log shows that no connection was tried: the key is refused while the
    // settings are loaded.
    EXPECT_EQ(server_->log(), before);
}

TEST_F(WindowsSsh, RemoteCommandExitingOneEndsTheRunWithoutADownload) {
    // /bin/false exits with status 1. SetUp leaves the csv folder empty, so any result.csv there
    // could only come from a download.
    const std::string log = Run("/bin/false");
    EXPECT_EQ(Entries(log, "end"), std::vector<std::string>{"status=サーバ処理実行失敗 button=on closing=0"}) << log;
    EXPECT_FALSE(fs::exists(work() / "csv/result.csv"));
}

// The server holds the run still: stopped (SIGSTOP) before the login, so that the connection is made
// by the system and never answered; or the upload's target, or the CSV the extraction leaves, is a
// FIFO that no one opens from the other end, so the SFTP server's open of it never returns. Every
// limit of the run (20 s) is far beyond the bound the close must keep.
enum class Held { AtLogin, InUpload, InDownload };

struct HeldRow {
    const char* name;
    Held held;
};

// Lets gtest print the row's name wherever it shows the parameter.
void PrintTo(const HeldRow& row, std::ostream* os) { *os << row.name; }

// In seconds; the same bound applies to the time seen from the test and to the log's after-close
// value.
constexpr double kCloseEndsWithin = 2.0;
const std::string kEarlierCsv = "the earlier run's CSV\r\n";

class WindowsSshHeld : public WindowsSsh, public ::testing::WithParamInterface<HeldRow> {};

TEST_P(WindowsSshHeld, CloseEndsTheRunAtOnce) {
    const HeldRow& row = GetParam();
    // AtLogin and InUpload both run the stub command, and both use the server's Quenbry.dat as the
    // FIFO path. For InDownload, the FIFO at result.csv is left by hold_csv.sh and is not made
    // here.
    const bool upload = row.held != Held::InDownload;
    const fs::path record = dir_ / "record";
    fs::create_directories(record);
    test::WriteBytes(work() / "csv/result.csv", kEarlierCsv);
    const fs::path fifo = upload ? serverFolder() / "Quenbry.dat" : serverFolder() / "result.csv";
    if (row.held == Held::InUpload) {
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    }
    // Handed over again because the FIFO and the record folder were made after SetUp.
    test::GiveTo(dir_ / "server", server_->uid(), server_->gid());
    test::GiveTo(record, server_->uid(), server_->gid());
    const fs::path data = fs::path(QUENBRY_SOURCE_DIR) / "tests/server_exchange/data";
    const std::string command = upload
                                    ? "/bin/sh " + (data / "extract_stub.sh").string() + " " + (record / "x").string() + " 0"
                                    : "/bin/sh " + (data / "hold_csv.sh").string();

    const fs::path closeNow = dir_ / "close-now";
    std::atomic<bool> runOver{false};
    // Set only when the closer wrote the close file; closedAt is written by the closer thread and
    // read only after join.
    std::atomic<bool> closedInTransfer{false};
    std::chrono::steady_clock::time_point closedAt;
    // Stopped, the server takes up no connection: one more than before is the run's. (The check
    // that it came up may have left one.)
    if (row.held == Held::AtLogin) server_->Pause();
    // Counted after the pause, so any leftover connection from the server's start-up check is
    // already included in the baseline.
    const unsigned long before = server_->ConnectionsWaiting();
    std::thread closer([&] {
        const auto holding = [&] {
            return row.held == Held::AtLogin ? server_->ConnectionsWaiting() > before : server_->WaitsOpeningFifo();
        };
        while (!runOver && !holding()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // If the run ends before the hold is seen, no close is sent, and the assertion on
        // closedInTransfer below fails.
        if (runOver) return;
        closedAt = std::chrono::steady_clock::now();
        closedInTransfer = true;
        test::WriteBytes(closeNow, "");
    });
    const std::string log = Run(command, {"--close-in-transfer-when", test::wine::WinPath(closeNow)});
    const auto ended = std::chrono::steady_clock::now();
    runOver = true;
    closer.join();
    // The server goes on; an SFTP server still in its open is let go: both ends at once.
    if (row.held == Held::AtLogin) server_->Resume();
    // Opening the FIFO for reading and writing without blocking completes the SFTP server's
    // pending open. For AtLogin no FIFO was made, the open fails, and the failure is ignored.
    const int end = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (end >= 0) ::close(end);

    // This is asserted only after the server has been released, so a failing test does not leave
    // it held.
    ASSERT_TRUE(closedInTransfer) << "the server never held the transfer still\n" << log;
    // Seen from here the time includes the program's own exit under Wine; in its log, only the run.
    const double seconds = std::chrono::duration<double>(ended - closedAt).count();
    std::cout << "the program ended " << seconds << " s after the close\n";
    EXPECT_LT(seconds, kCloseEndsWithin) << log;
    const std::vector<std::string> afterClose = Entries(log, "after-close");
    ASSERT_EQ(afterClose.size(), 1u) << log;
    EXPECT_LT(std::atof(afterClose[0].c_str()), kCloseEndsWithin) << log;
    const std::vector<std::string> statuses = Entries(log, "status");
    ASSERT_FALSE(statuses.empty()) << log;
    // A close while waiting for the login still counts as the upload stage.
    EXPECT_EQ(test::StageOfStatus(statuses.back()), upload ? test::kUploading : test::kDownloading) << log;
    const std::vector<std::string> ends = Entries(log, "end");
    ASSERT_EQ(ends.size(), 1u) << log;
    EXPECT_NE(ends[0].find(" closing=1"), std::string::npos) << log;
    // Only the earlier result.csv may remain, unchanged: no partial or temporary file is left.
    EXPECT_EQ(test::Show(test::RunFiles(work() / "csv")), "{result.csv}");
    EXPECT_EQ(test::ReadBytes(work() / "csv/result.csv"), kEarlierCsv);
    if (upload) {
        EXPECT_FALSE(fs::exists(record / "x.args")) << "the remote command ran";
    }
    if (row.held == Held::AtLogin) {
        EXPECT_FALSE(fs::exists(serverFolder() / "Quenbry.dat")) << "the request was stored";
    }
}

// One row for each place the server holds the run.
INSTANTIATE_TEST_SUITE_P(Rows, WindowsSshHeld,
                         ::testing::Values(HeldRow{"closed while the server never answers the login: ends at once, "
                                                   "nothing stored",
                                                   Held::AtLogin},
                                           HeldRow{"closed during a held SFTP upload: ends at once, no remote command",
                                                   Held::InUpload},
                                           HeldRow{"closed during a held SFTP download: ends at once, no partial file",
                                                   Held::InDownload}));

}  // namespace
}  // namespace quenbry
