// The whole chain in SSH mode against a real OpenSSH server on 127.0.0.1: the button's sequence
// (RunCsvWorkflow) over ChainStages with the libssh2 transport, a window that records what it is
// told and answers the host key question as each row says, and a platform whose spreadsheet start
// is recorded instead of made.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "settings/FTPMain.h"
#include "ssh/Libssh2Connector.h"
#include "support/FaultRows.h"
#include "support/SshServer.h"
#include "support/TempDir.h"
#include "workflow/ChainStages.h"

namespace quenbry {
namespace {

namespace fs = std::filesystem;

// A value unlikely to appear by chance, so any copy of it in logs or files is found by a plain
// search.
const std::string kPassword = "ftp-secret-9317";
// Left in the server folder before each run; a run that stops early must leave it as it is.
const std::string kOlderCsv = "an older run's CSV\r\n";
// The local result of an earlier run; a failed download must leave it as it is.
const std::string kOlderLocalCsv = "the CSV of the run before\r\n";

// Status texts the run writes, in the order of its stages.
const char* const kLoading = "INIファイル読み込み中．．．";
const char* const kLoadFailed = "INIファイル読み込み失敗";
const char* const kWriting = "サーバ設定ファイル作成中．．．";
const char* const kUploading = "サーバ設定ファイルアップロード中．．．";
const char* const kUploadFailed = "サーバ設定ファイルアップロード失敗";
const char* const kOldCsvRemains = "旧ＣＳＶファイル削除失敗";
const char* const kProcessing = "サーバ処理実行中．．．";
const char* const kProcessFailed = "サーバ処理実行失敗";
const char* const kDownloading = "ＣＳＶファイルダウンロード中．．．";
const char* const kDownloadFailed = "ＣＳＶファイルダウンロード失敗";

// One object is both the window and the host key prompt. Questions collects both Confirm and
// TrustNewHost texts, and reports collects both messages and changed-host notices.
class TestWindow final : public WorkflowWindow, public HostKeyPrompt {
public:
    bool trust = true;
    std::vector<std::string> statuses;
    std::vector<std::string> questions;
    std::vector<std::string> reports;
    int waits = 0;

    void SetExecEnabled(bool) override {}
    void SetStatus(const std::string& text) override { statuses.push_back(text); }
    void ShowProgress(const std::string&) override {}
    // Never reports a close, so every run goes on to its own end.
    bool ProcessEvents() override { return false; }
    bool Closing() override { return false; }
    std::int16_t CheckDateTime() override { return 0; }
    // 08:00:00 to 08:00:04, so the CSV has five data rows.
    DateTimeTexts FieldTexts() override {
        return {{{"2024", "03", "05", "08", "00", "00"}, {"2024", "03", "05", "08", "00", "04"}}};
    }
    // Counts each wait and then blocks through the platform's wait, so waits shows how often the
    // run woke.
    bool WaitHandlingEvents(Waitable what, std::chrono::milliseconds timeout) override {
        ++waits;
        return BlockingWait().WaitHandlingEvents(what, timeout);
    }
    void ShowMessage(const std::string& text) override { reports.push_back(text); }
    bool Confirm(const std::string& text) override {
        questions.push_back(text);
        return true;
    }
    bool TrustNewHost(const std::string& message) override {
        questions.push_back(message);
        return trust;
    }
    void ReportChangedHost(const std::string& message) override { reports.push_back(message); }
};

// Defers everything to the default platform except opening the CSV, which only records the path
// and reports success.
class RecordedSpreadsheet final : public PlatformWrapper {
public:
    RecordedSpreadsheet() : PlatformWrapper(Platform::Default()) {}
    std::vector<fs::path> opened;
    bool OpenInSpreadsheet(const fs::path& csv) override {
        opened.push_back(csv);
        return true;
    }
};

const char* const kStub = "extract_stub.sh";

class SshChain : public ::testing::Test {
protected:
    // One server serves the whole suite; it starts before the first test and stops after the last.
    static void SetUpTestSuite() { server_ = std::make_unique<test::SshServer>(); }
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override {
        // The server's user must be able to pass through the temp folder into the folders given to
        // it.
        fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
        fs::create_directories(work() / "keys");
        fs::create_directories(serverFolder());
        fs::create_directories(savePath());
        fs::create_directories(record());
        test::WriteBytes(serverFolder() / "result.csv", kOlderCsv);
        test::WriteBytes(savePath() / "result.csv", kOlderLocalCsv);
        // The server folder and the record folder belong to the server's user, so the remote
        // command can write and delete there.
        test::GiveTo(dir_ / "server", server_->uid(), server_->gid());
        test::GiveTo(record(), server_->uid(), server_->gid());
        fs::copy_file(server_->userKey(), work() / "keys/id_ed25519");
        // Owner-only access, since a key that others may read fails the load (see
        // KeyOthersMayReadFailsTheLoadWithoutConnecting).
        fs::permissions(work() / "keys/id_ed25519", fs::perms::owner_read | fs::perms::owner_write);
        // Holds the server's own key, so a run asks no host key question unless a test changes
        // this file.
        test::WriteBytes(work() / "known_hosts", server_->KnownHostsLine() + "\n");
        Set("FTP_DIRECTORY", serverFolder().string());
        Set("RSH_COMMAND", "/usr/bin/python3 " + (fs::path(QUENBRY_SOURCE_DIR) / "demo/extract.py").string());
    }

    fs::path work() const { return dir_ / "work"; }
    fs::path serverFolder() const { return dir_ / "server/data"; }
    fs::path savePath() const { return dir_ / "save"; }
    fs::path record() const { return dir_ / "record"; }

    // Replaces the value of a key already listed; a key not in settings_ is not added.
    void Set(const std::string& key, const std::string& value) {
        for (auto& e : settings_) {
            if (e.first == key) {
                e.second = value;
                return;
            }
        }
    }

    std::string Ini() const {
        std::string text;
        const char* section = "";
        for (const auto& [key, value] : settings_) {
            const char* s = SectionOf(key);
            if (std::string(s) != section) text += std::string("[") + s + "]\r\n";
            section = s;
            text += key + "=" + value + "\r\n";
        }
        return text;
    }

    // One click of the button in the working folder.
    void Run(TestWindow& window, FtpTimeouts timeouts = {}) {
        // Written on each run, so Set calls made before it take effect.
        test::WriteBytes(work() / "Quenbry.ini", Ini());
        // SSH_KEY and SSH_KNOWN_HOSTS are relative, so they resolve in the working folder.
        test::ScopedWorkingDir cwd(work());
        ssh::Libssh2Connector ssh;
        // The connector and the window go in together, so host key questions reach this window.
        ChainStages stages(spreadsheet_, timeouts, {&ssh, &window});
        RunCsvWorkflow(window, stages);
    }

    // The stand-in extraction that records its words and its input.
    void UseStub(const std::string& delay = "0") {
        // The stub gets a path prefix in the record folder and a delay in seconds. The tests then
        // read x.args, x.stdin and x.done there.
        Set("RSH_COMMAND", "/bin/sh " + (fs::path(QUENBRY_SOURCE_DIR) / "tests/server_exchange/data" / kStub).string() +
                               " " + (record() / "x").string() + " " + delay);
    }

    // Counts the accepted logins in the server log since SetUpLogins. Without that call the base
    // is 0, and logins of earlier tests count too.
    int Logins() const {
        const std::string log = server_->log();
        int n = 0;
        for (std::size_t at = log.find("Accepted publickey"); at != std::string::npos;
             at = log.find("Accepted publickey", at + 1)) {
            ++n;
        }
        return n - loginsBefore_;
    }

    static std::vector<std::string> Statuses(std::initializer_list<const char*> texts) {
        return {texts.begin(), texts.end()};
    }

    // Picked by key prefix; any other key, such as the SSH_ ones, goes under SSH_CONFIG.
    static const char* SectionOf(const std::string& key) {
        if (key.rfind("FTP_", 0) == 0) return "FTP_CONFIG";
        if (key.rfind("RSH_", 0) == 0) return "RSH_CONFIG";
        if (key.rfind("SAVE_", 0) == 0) return "SAVE_DIRECTORY";
        if (key.rfind("LOG_", 0) == 0) return "LOG_DATA";
        if (key.rfind("QEB", 0) == 0) return "QEB_CONFIG";
        return "SSH_CONFIG";
    }

    static std::unique_ptr<test::SshServer> server_;
    // Declared before settings_, whose initializer reads it; the members are built in this order.
    test::TempDir dir_{"ssh-chain"};
    RecordedSpreadsheet spreadsheet_;
    int loginsBefore_ = 0;
    // Its order sets the order of sections and keys in the written file.
    std::vector<std::pair<std::string, std::string>> settings_ = {
        {"FTP_SERVER", "127.0.0.1"},
        {"FTP_USER", "op"},
        {"FTP_PASSWORD", kPassword},
        {"FTP_DIRECTORY", ""},
        {"RSH_COMMAND", ""},
        {"SAVE_PATH", (dir_ / "save").string()},
        {"SAVE_FILE", "result.csv"},
        {"LOG_PATH", "/tmp"},
        {"LOG_FLG", "0"},
        {"QEB_COUNT", "2"},
        {"QEB1", "101"},
        {"QEB2", "205"},
        {"SSH_ENABLE", "1"},
        {"SSH_PORT", std::to_string(server_->port())},
        {"SSH_USER", test::SshServer::user()},
        {"SSH_KEY", "keys/id_ed25519"},
        {"SSH_KNOWN_HOSTS", "known_hosts"},
    };

public:
    void SetUpLogins() { loginsBefore_ = Logins(); }
};

std::unique_ptr<test::SshServer> SshChain::server_;

// The last, empty status is the clear after the CSV is opened.
std::vector<std::string> WholeRun() {
    return {kLoading, kWriting, kUploading, kProcessing, kDownloading, ""};
}

TEST_F(SshChain, WholeChainUploadsRunsTheExtractionAndFetchesItsCsvOverOneConnection) {
    SetUpLogins();
    TestWindow window;
    Run(window);
    EXPECT_EQ(window.statuses, WholeRun()) << server_->log();
    EXPECT_EQ(test::ReadBytes(serverFolder() / "Quenbry.dat"), test::ReadBytes(work() / "Quenbry.dat"));
    const std::string csv = test::ReadBytes(savePath() / "result.csv");
    EXPECT_EQ(csv, test::ReadBytes(serverFolder() / "result.csv"));
    EXPECT_EQ(csv.rfind("Time,CH101,CH205\r\n", 0), 0u) << csv;
    EXPECT_NE(csv.find("2024/03/05 08:00:04,"), std::string::npos) << csv;
    EXPECT_EQ(spreadsheet_.opened, std::vector<fs::path>{savePath() / "result.csv"});
    // A single login for upload, command and download shows that they shared one connection.
    EXPECT_EQ(Logins(), 1);
    EXPECT_TRUE(window.questions.empty());
    EXPECT_GT(window.waits, 0);   // the wait went through the window
}

TEST_F(SshChain, EachWordReachesTheCommandWholeAndItsInputIsEmpty) {
    // A quote, a dollar sign, backquotes and spaces: the args file shows each word unchanged only
    // if no shell on the way read the folder name.
    const fs::path odd = dir_ / "server/it's a $HOME `folder`";
    fs::create_directories(odd);
    test::GiveTo(odd, server_->uid(), server_->gid());
    Set("FTP_DIRECTORY", odd.string());
    UseStub();
    TestWindow window;
    Run(window);
    // The stand-in writes no CSV: the run ends at the download, after the command ran to its end.
    EXPECT_EQ(window.statuses, Statuses({kLoading, kWriting, kUploading, kProcessing, kDownloading, kDownloadFailed}));
    // One word per line, in the command's order: the save file, the folder and the request name.
    EXPECT_EQ(test::ReadBytes(record() / "x.args"), "result.csv\n" + odd.string() + "\nQuenbry.dat\n");
    EXPECT_EQ(test::ReadBytes(record() / "x.stdin"), "");
    EXPECT_TRUE(fs::exists(record() / "x.done"));
    EXPECT_FALSE(fs::exists(odd / "result.csv"));
    EXPECT_EQ(test::ReadBytes(savePath() / "result.csv"), kOlderLocalCsv);
}

TEST_F(SshChain, TheWaitSleepsUntilTheConnectionHasSomethingToSay) {
    UseStub("2");
    // The stub stays silent for two seconds before it ends.
    TestWindow window;
    Run(window);
    ASSERT_TRUE(fs::exists(record() / "x.done"));
    // Two seconds of a silent command: a loop that polled would wake thousands of times.
    EXPECT_GE(window.waits, 1);
    EXPECT_LE(window.waits, 5);
}

TEST_F(SshChain, TheFtpPasswordGoesNowhere) {
    UseStub();
    TestWindow window;
    Run(window);
    ASSERT_TRUE(fs::exists(record() / "x.done"));
    // In SSH mode the login uses the key, so the FTP password must show neither in the server's
    // log nor in any file the run left.
    EXPECT_EQ(server_->log().find(kPassword), std::string::npos);
    for (const auto& e : fs::recursive_directory_iterator(dir_ / "server")) {
        if (e.is_regular_file()) {
            EXPECT_EQ(test::ReadBytes(e.path()).find(kPassword), std::string::npos) << e.path();
        }
    }
    for (const auto& e : fs::recursive_directory_iterator(record())) {
        EXPECT_EQ(test::ReadBytes(e.path()).find(kPassword), std::string::npos) << e.path();
    }
    EXPECT_EQ(test::ReadBytes(work() / "known_hosts").find(kPassword), std::string::npos);
}

TEST_F(SshChain, UnknownHostTrustedIsAddedToKnownHostsAndTheRunGoesOn) {
    fs::remove(work() / "known_hosts");
    TestWindow window;
    Run(window);
    EXPECT_EQ(window.statuses, WholeRun());
    ASSERT_EQ(window.questions.size(), 1u);
    EXPECT_NE(window.questions[0].find("127.0.0.1"), std::string::npos);
    EXPECT_NE(window.questions[0].find(server_->Fingerprint()), std::string::npos)
        << window.questions[0] << " / " << server_->Fingerprint();
    // The trusted key is added as exactly the server's own line.
    EXPECT_EQ(test::ReadBytes(work() / "known_hosts"), server_->KnownHostsLine() + "\n");

    TestWindow again;
    // The second run reads the line just written and asks nothing.
    Run(again);
    EXPECT_TRUE(again.questions.empty());
    EXPECT_EQ(again.statuses, WholeRun());
}

TEST_F(SshChain, UnknownHostRefusedStopsBeforeAnyLoginAndKeepsKnownHosts) {
    // An unrelated entry and a comment, which a refusal must leave byte for byte.
    const std::string other = "# kept as it is\r\nexample.org ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIGZ1dHVyZS1rZXktZm9yLXRlc3RzLW9ubHktMTIzNDU2";
    test::WriteBytes(work() / "known_hosts", other);
    SetUpLogins();
    TestWindow window;
    window.trust = false;
    Run(window);
    // Connecting happens at the upload, so a refusal shows as the upload's failure.
    EXPECT_EQ(window.statuses, Statuses({kLoading, kWriting, kUploading, kUploadFailed}));
    EXPECT_EQ(window.questions.size(), 1u);
    EXPECT_EQ(test::ReadBytes(work() / "known_hosts"), other);
    EXPECT_FALSE(fs::exists(serverFolder() / "Quenbry.dat"));
    EXPECT_EQ(test::ReadBytes(serverFolder() / "result.csv"), kOlderCsv);
    EXPECT_EQ(Logins(), 0);
}

TEST_F(SshChain, ChangedHostKeyIsReportedAndNeverAccepted) {
    test::MakeKey(dir_ / "other_host_key");
    // The entry names the server's host and port but holds another key.
    const std::string changed = "[127.0.0.1]:" + std::to_string(server_->port()) + " " +
                                test::PublicKeyText(dir_ / "other_host_key") + "\n";
    test::WriteBytes(work() / "known_hosts", changed);
    SetUpLogins();
    TestWindow window;
    Run(window);
    EXPECT_EQ(window.statuses, Statuses({kLoading, kWriting, kUploading, kUploadFailed}));
    // A changed key is only reported, never put to the operator as a question.
    EXPECT_TRUE(window.questions.empty());
    ASSERT_EQ(window.reports.size(), 1u);
    EXPECT_NE(window.reports[0].find(server_->Fingerprint()), std::string::npos) << window.reports[0];
    EXPECT_EQ(test::ReadBytes(work() / "known_hosts"), changed);
    EXPECT_FALSE(fs::exists(serverFolder() / "Quenbry.dat"));
    EXPECT_EQ(Logins(), 0);
}

TEST_F(SshChain, KeyTheServerDoesNotKnowFailsTheUpload) {
    // Overwrites the copied key with a new one that the server does not know.
    test::MakeKey(work() / "keys/id_ed25519");
    SetUpLogins();
    TestWindow window;
    Run(window);
    EXPECT_EQ(window.statuses, Statuses({kLoading, kWriting, kUploading, kUploadFailed}));
    EXPECT_FALSE(fs::exists(serverFolder() / "Quenbry.dat"));
    EXPECT_EQ(Logins(), 0);
}

TEST_F(SshChain, KeyOthersMayReadFailsTheLoadWithoutConnecting) {
    // Each pass adds one of the two read rights. The load must fail, and the server log must stay
    // as it was, so no connection was tried.
    for (const fs::perms extra : {fs::perms::group_read, fs::perms::others_read}) {
        fs::permissions(work() / "keys/id_ed25519", fs::perms::owner_read | fs::perms::owner_write | extra);
        const std::string before = server_->log();
        TestWindow window;
        Run(window);
        EXPECT_EQ(window.statuses, Statuses({kLoading, kLoadFailed}));
        EXPECT_EQ(server_->log(), before);
    }
}

TEST_F(SshChain, MissingKeyFailsTheLoad) {
    fs::remove(work() / "keys/id_ed25519");
    TestWindow window;
    Run(window);
    EXPECT_EQ(window.statuses, Statuses({kLoading, kLoadFailed}));
}

TEST_F(SshChain, RemoteCommandExitingOneEndsTheRunWithoutADownload) {
    // /bin/false ends with status 1, which the run takes as the command's failure.
    Set("RSH_COMMAND", "/bin/false");
    TestWindow window;
    Run(window);
    EXPECT_EQ(window.statuses, Statuses({kLoading, kWriting, kUploading, kProcessing, kProcessFailed}));
    EXPECT_EQ(test::ReadBytes(savePath() / "result.csv"), kOlderLocalCsv);
    EXPECT_EQ(test::RunFiles(savePath()).size(), 1u) << test::Show(test::Listing(savePath()));
    // Nothing was downloaded, so nothing is opened.
    EXPECT_TRUE(spreadsheet_.opened.empty());
}

TEST_F(SshChain, MissingServerFolderStopsBeforeTheExtraction) {
    // The upload into a missing folder fails, which shows as the older CSV left in place, and the
    // command never runs.
    Set("FTP_DIRECTORY", (dir_ / "server/no such folder").string());
    UseStub();
    TestWindow window;
    Run(window);
    EXPECT_EQ(window.statuses, Statuses({kLoading, kWriting, kUploading, kOldCsvRemains}));
    EXPECT_FALSE(fs::exists(record() / "x.args"));
    EXPECT_EQ(test::ReadBytes(serverFolder() / "result.csv"), kOlderCsv);
}

TEST_F(SshChain, RefusedDeleteOfTheOlderCsvStopsBeforeTheExtraction) {
    // A shared folder with the sticky bit: the user may add files but not remove root's.
    const fs::path shared = dir_ / "shared";
    fs::create_directories(shared);
    ::chmod(shared.c_str(), 01777);
    test::WriteBytes(shared / "result.csv", kOlderCsv);
    Set("FTP_DIRECTORY", shared.string());
    UseStub();
    TestWindow window;
    Run(window);
    EXPECT_EQ(window.statuses, Statuses({kLoading, kWriting, kUploading, kOldCsvRemains}));
    EXPECT_EQ(test::ReadBytes(shared / "result.csv"), kOlderCsv);
    EXPECT_TRUE(fs::exists(shared / "Quenbry.dat"));
    EXPECT_FALSE(fs::exists(record() / "x.args"));
}

// The real stages, with the server stopped, connection and all, once the command has ended.
class StallBeforeDownload final : public WorkflowStagesWrapper {
public:
    StallBeforeDownload(ChainStages& stages, test::SshServer& server) : WorkflowStagesWrapper(stages), server_(server) {}
    DownloadResult Download(const IniSettingsRecord& s, const std::string& rf, const std::string& rfile,
                            const std::string& lf, const std::string& lfile, const FtpProgress& p) override {
        // Pauses the server before the real download and resumes it after, so later tests find it
        // running.
        server_.PauseAll();
        const DownloadResult result = WorkflowStagesWrapper::Download(s, rf, rfile, lf, lfile, p);
        server_.Resume();
        return result;
    }

private:
    test::SshServer& server_;
};

TEST_F(SshChain, ServerThatStopsAnsweringFailsTheDownloadWithinTheLimitAndKeepsTheOlderCsv) {
    test::WriteBytes(work() / "Quenbry.ini", Ini());
    test::ScopedWorkingDir cwd(work());
    TestWindow window;
    ssh::Libssh2Connector ssh;
    const auto limit = std::chrono::seconds(2);
    // Each of the three limits is two seconds, so a stalled download fails within seconds.
    ChainStages chain(spreadsheet_, {.reply = limit, .dataConnection = limit, .stall = limit}, {&ssh, &window});
    StallBeforeDownload stages(chain, *server_);
    RunCsvWorkflow(window, stages);
    EXPECT_EQ(window.statuses, Statuses({kLoading, kWriting, kUploading, kProcessing, kDownloading, kDownloadFailed}));
    EXPECT_EQ(test::ReadBytes(savePath() / "result.csv"), kOlderLocalCsv);
    EXPECT_EQ(test::RunFiles(savePath()).size(), 1u) << test::Show(test::Listing(savePath()));
    EXPECT_TRUE(spreadsheet_.opened.empty());
}

TEST_F(SshChain, ServerThatNeverAnswersFailsTheUploadWithinTheLimit) {
    // Paused before the run, so the connect at the upload gets no answer.
    server_->Pause();
    TestWindow window;
    Run(window, {.reply = std::chrono::seconds(2), .dataConnection = std::chrono::seconds(2),
                 .stall = std::chrono::seconds(2)});
    // Resumed so the suite's other tests find the server answering.
    server_->Resume();
    EXPECT_EQ(window.statuses, Statuses({kLoading, kWriting, kUploading, kUploadFailed}));
    EXPECT_FALSE(fs::exists(serverFolder() / "Quenbry.dat"));
}

}  // namespace
}  // namespace quenbry
