// quenbry-export as cron starts it: no terminal (a session of its own, standard input empty), a
// bare environment, `cd` into a folder first, against a real FTP server and the real rsh service
// on 127.0.0.1, with the stand-in extraction command and a stand-in spreadsheet program on PATH.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/ChainRig.h"
#include "support/FaultRows.h"
#include "support/FtpServer.h"
#include "support/RshService.h"
#include "support/TempDir.h"
#include "windows/WineRun.h"

namespace quenbry {
namespace {

namespace fs = std::filesystem;
using test::ChainRig;
using test::Lines;
using test::ReadBytes;
using test::RshService;
using test::StatusLines;
using test::WriteBytes;

const std::string kPassword = "Pw-export-cron-8Lm";
const std::string kEarlierCsv = "the earlier run's CSV, kept\r\n";
// Another developer's test may hold port 514 for a while; this suite waits its turn.
constexpr auto kPortWait = std::chrono::minutes(3);
constexpr auto kHangLimit = std::chrono::seconds(120);

const std::vector<std::string> kStages = {
    "INIファイル読み込み中．．．", "サーバ設定ファイル作成中．．．", "サーバ設定ファイルアップロード中．．．",
    "サーバ処理実行中．．．", "ＣＳＶファイルダウンロード中．．．"};

std::string Quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// What the crontab line `cd DIR && quenbry-export ARGS` gets from cron: a new session with no
// controlling terminal, HOME, LOGNAME, SHELL and PATH alone, and /bin/sh.
test::wine::Ran RunAsCron(const fs::path& dir, const std::vector<std::string>& args, const ChainRig& rig) {
    std::string line = "cd " + Quoted(dir.string()) + " && exec " + Quoted(QUENBRY_EXPORT_EXE);
    for (const std::string& a : args) line += " " + Quoted(a);
    std::vector<std::string> argv{"setsid", "--wait", "env", "-i", "HOME=/root", "LOGNAME=root", "SHELL=/bin/sh",
                                  "PATH=" + rig.office().string() + ":/usr/bin:/bin"};
    // A sanitizer build's options (no leak report at exit, say) are the test run's, not cron's.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) argv.push_back(std::string(name) + "=" + value);
    }
    argv.insert(argv.end(), {"/bin/sh", "-c", line});
    return test::wine::Run(argv, {.cwd = "/", .limit = kHangLimit});
}

std::string Stamp(const std::tm& t) {
    char text[16];
    std::strftime(text, sizeof text, "%Y%m%d", &t);
    return text;
}

class ExportCron : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        RshService::AwaitFreePort(kPortWait);
        rsh_ = std::make_unique<RshService>();
    }
    static void TearDownTestSuite() { rsh_.reset(); }
    void SetUp() override {
        if (!rsh_->skipReason().empty()) GTEST_SKIP() << rsh_->skipReason();
        ASSERT_TRUE(rsh_->running()) << rsh_->failure();
    }
    void TearDown() override {
        if (HasFailure() && rsh_) std::cerr << "rsh service so far:\n" << rsh_->log();
    }
    static test::ChainOptions Options(test::Extraction extraction = test::Extraction::Writes, bool refuseStore = false) {
        test::ChainOptions o{.extraction = extraction};
        o.ftp.password = kPassword;
        o.ftp.refuseStore = refuseStore;
        return o;
    }
    static void ExpectNoPassword(const test::wine::Ran& ran) {
        EXPECT_EQ(ran.out.find(kPassword), std::string::npos);
        EXPECT_EQ(ran.err.find(kPassword), std::string::npos);
    }

    static std::unique_ptr<RshService> rsh_;
};

std::unique_ptr<RshService> ExportCron::rsh_;

TEST_F(ExportCron, DeliversToSavePathPrintsItsPathAndOpensNothing) {
    ChainRig rig(Options());
    rig.WriteIni(rig.Settings().IniText());
    WriteBytes(rig.savePath() / "result.csv", kEarlierCsv);

    const auto ran = RunAsCron(rig.work(), {"--start", "2024/03/05 08:00:00", "--end", "2024/03/05 09:30:15"}, rig);

    EXPECT_EQ(ran.exitCode, 0) << ran.err;
    EXPECT_EQ(ran.out, (rig.savePath() / "result.csv").string() + "\n");
    EXPECT_EQ(StatusLines(ran.err), kStages);
    EXPECT_EQ(ReadBytes(rig.serverFolder() / "Quenbry.dat"), ChainRig::Request());
    EXPECT_EQ(ReadBytes(rig.work() / "Quenbry.dat"), ChainRig::Request());
    EXPECT_EQ(ReadBytes(rig.record() / "args"), "result.csv\n/data\nQuenbry.dat\n");
    EXPECT_EQ(ReadBytes(rig.savePath() / "result.csv"), rig.Csv());
    EXPECT_FALSE(fs::exists(rig.record() / "spreadsheet")) << "the spreadsheet ran without --open";
    ExpectNoPassword(ran);
}

// The settings file in a folder of its own under another name: the request is written beside it;
// the output counts from where the command was given, and --open starts the spreadsheet on it.
TEST_F(ExportCron, PreviousDayWithSettingsElsewhereOutputAndOpen) {
    ChainRig rig(Options());
    const fs::path conf = rig.dir() / "conf";
    fs::create_directories(conf);
    WriteBytes(conf / "plant.ini", rig.Settings().IniText());
    fs::create_directories(rig.work() / "out");

    const std::time_t now = std::time(nullptr);
    const auto ran = RunAsCron(rig.work(), {"--previous-day", "--settings", "../conf/plant.ini", "--output",
                                            "out/yesterday.csv", "--open"}, rig);
    const std::time_t after = std::time(nullptr);

    EXPECT_EQ(ran.exitCode, 0) << ran.err;
    const fs::path csv = rig.work() / "out/yesterday.csv";
    EXPECT_EQ(ran.out, csv.string() + "\n");
    EXPECT_EQ(ReadBytes(csv), rig.Csv());
    EXPECT_FALSE(fs::exists(rig.savePath() / "result.csv"));
    EXPECT_TRUE(fs::exists(conf / "Quenbry.dat"));
    EXPECT_FALSE(fs::exists(rig.work() / "Quenbry.dat"));
    // Yesterday of the run's own clock; a run across midnight is told apart.
    std::vector<std::string> requests;
    for (std::time_t t : {now, after}) {
        std::tm day{};
        localtime_r(&t, &day);
        day.tm_mday -= 1;
        day.tm_hour = 12;
        std::mktime(&day);
        requests.push_back("START_DATETIME\t" + Stamp(day) + "000000\r\nEND_DATETIME\t" + Stamp(day) +
                           "235959\r\nQEB\t101\r\nQEB\t205\r\n");
    }
    const std::string sent = ReadBytes(rig.serverFolder() / "Quenbry.dat");
    EXPECT_TRUE(sent == requests[0] || sent == requests[1]) << sent;
    ASSERT_TRUE(test::AwaitFile(rig.record() / "spreadsheet", 10)) << "the spreadsheet program never ran";
    EXPECT_NE(ReadBytes(rig.record() / "spreadsheet").find("\n" + csv.string() + "\nEND\n"), std::string::npos)
        << ReadBytes(rig.record() / "spreadsheet");
    ExpectNoPassword(ran);
}

struct FailureRow {
    const char* name;
    test::Extraction extraction;
    bool refuseStore;
    std::vector<std::string> args;
    int code;
    const char* lastLine;   // a part of the last line on standard error
    bool sent;              // anything reached the FTP server
    bool extracted;         // the extraction command ran
};

class ExportCronFailures : public ExportCron, public ::testing::WithParamInterface<FailureRow> {};

const std::vector<std::string> kSpan = {"--start", "2024/03/05 08:00:00", "--end", "2024/03/05 09:30:15"};

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

TEST_P(ExportCronFailures, ExitWithTheStagesCodeAndKeepTheEarlierCsv) {
    const FailureRow& row = GetParam();
    ChainRig rig(Options(row.extraction, row.refuseStore));
    rig.WriteIni(rig.Settings().IniText());
    WriteBytes(rig.savePath() / "result.csv", kEarlierCsv);

    const auto ran = RunAsCron(rig.work(), row.args, rig);

    EXPECT_EQ(ran.exitCode, row.code) << ran.err;
    EXPECT_EQ(ran.out, "");
    const std::vector<std::string> lines = Lines(ran.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find(row.lastLine), std::string::npos) << ran.err;
    EXPECT_EQ(!rig.ftp().commands().empty(), row.sent);
    EXPECT_EQ(fs::exists(rig.record() / "args"), row.extracted);
    EXPECT_EQ(ReadBytes(rig.savePath() / "result.csv"), kEarlierCsv);
    EXPECT_EQ(test::RunFiles(rig.savePath()).size(), 1u) << test::Show(test::Listing(rig.savePath()));
    EXPECT_FALSE(fs::exists(rig.record() / "spreadsheet"));
    ExpectNoPassword(ran);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ExportCronFailures,
    ::testing::Values(
        FailureRow{"upload_refused_exits_5", test::Extraction::Writes, true, kSpan, 5,
                   "サーバ設定ファイルアップロード失敗", true, false},
        FailureRow{"failed_extraction_so_failed_download_exits_8", test::Extraction::Fails, false, kSpan, 8,
                   "ＣＳＶファイルダウンロード失敗", true, true},
        FailureRow{"settings_file_missing_exits_3", test::Extraction::Writes, false,
                   With(kSpan, {"--settings", "other.ini"}), 3, "INIファイル読み込み失敗", false, false},
        FailureRow{"unknown_argument_exits_2_before_anything_is_sent", test::Extraction::Writes, false,
                   With(kSpan, {"--frobnicate"}), 2, "unknown argument '--frobnicate'", false, false},
        FailureRow{"span_over_two_years_exits_2_before_anything_is_sent", test::Extraction::Writes, false,
                   {"--start", "2023/12/31 23:00:00", "--end", "2024/01/01 01:00:00"}, 2,
                   "開始と終了は同じ年を設定して下さい。", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quenbry
