// quenbry-export.exe under Wine, started as a scheduled task starts it: in its working folder, no
// console and no display, standard input empty, its output into files; against the same real FTP
// server and rsh service on 127.0.0.1 as the Linux program's tests, with rsh.exe beside it as the
// installer puts it.
//
// Needs the cross-built tree and a Wine prefix (bash scripts/test-windows.sh exports both).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/ChainRig.h"
#include "support/FaultRows.h"
#include "support/FtpServer.h"
#include "support/TempDir.h"
#include "windows/WineRshSuite.h"
#include "windows/WineRun.h"

namespace quenbry {
namespace {

namespace fs = std::filesystem;
using test::ChainRig;
using test::Lines;
using test::ReadBytes;
using test::StatusLines;
using test::WriteBytes;
using test::wine::Ran;
using test::wine::WinPath;

const std::string kPassword = "Pw-export-wine-2Hv";
// The file the save folder already holds before each run, in CR LF; a run that fails must leave it
// byte for byte, and only exit code 0 may replace it with the rig's CSV.
const std::string kEarlierCsv = "the earlier run's CSV, kept\r\n";
// A run still going past this is killed and marked hung, which fails the test at once rather than
// letting it wait forever.
constexpr auto kHangLimit = std::chrono::seconds(120);

fs::path Program() { return test::wine::BuildDir() / "src" / "quenbry-export.exe"; }

// One case: the extraction's behaviour and whether the FTP server refuses the upload, the
// program's arguments, and the exit code expected.
struct Row {
    const char* name;
    test::Extraction extraction;
    bool refuseStore;
    std::vector<std::string> args;
    int code;
    const char* lastLine;   // a part of the last line on standard error
    bool sent;              // anything reached the FTP server
    bool extracted;         // the extraction command ran
};

// A valid span with seconds; the bad-span row drops the seconds of the start and must stop before
// any FTP command.
const std::vector<std::string> kSpan = {"--start", "2024/03/05 08:00:00", "--end", "2024/03/05 09:30:15"};

class WineServers : public test::wine::RshSuite {
protected:
    void SetUp() override { Need(Program(), true); }

    // The upload_refused rows set refuseStore; the password is the one the outputs are later
    // searched for.
    static test::ChainOptions Options(test::Extraction extraction, bool refuseStore) {
        test::ChainOptions options{.extraction = extraction};
        options.ftp.password = kPassword;
        options.ftp.refuseStore = refuseStore;
        return options;
    }
    // The rig's settings with its folders as the Windows program sees them, as its Quenbry.ini.
    static void WriteWindowsIni(const ChainRig& rig) {
        test::ChainSettings settings = rig.Settings();
        // Through WinPath the paths become Z: paths, as the program under Wine must read them from
        // its settings.
        settings.Set("SAVE_DIRECTORY", "SAVE_PATH", WinPath(rig.savePath()));
        settings.Set("LOG_DATA", "LOG_PATH", WinPath(rig.dir()));
        rig.WriteIni(settings.IniText());
    }
};

class ExportUnderWine : public WineServers, public ::testing::WithParamInterface<Row> {};

TEST_P(ExportUnderWine, ExitsWithTheDocumentedCode) {
    const Row& row = GetParam();
    ChainRig rig(Options(row.extraction, row.refuseStore));
    WriteWindowsIni(rig);
    WriteBytes(rig.savePath() / "result.csv", kEarlierCsv);

    // Started in the rig's working folder with the default empty standard input, no display and
    // separate output streams, as a scheduled task would start it.
    const Ran ran = test::wine::RunUnderWine(Program(), row.args, {.cwd = rig.work(), .limit = kHangLimit});
    // The args record exists only if the extraction command ran; its done marker is awaited so the
    // extraction has ended before anything below is checked.
    if (fs::exists(rig.record() / "args")) {
        EXPECT_TRUE(test::AwaitFile(rig.record() / "done", 40)) << "the extraction never ended";
    }

    ASSERT_FALSE(ran.hung) << ran.err;
    EXPECT_EQ(ran.exitCode, row.code) << ran.err;
    // Only exit code 0 delivers: standard output is then the Windows path of result.csv with CR
    // LF, and otherwise empty.
    const bool delivered = row.code == 0;
    EXPECT_EQ(ran.out, delivered ? WinPath(rig.savePath() / "result.csv") + "\r\n" : std::string()) << ran.err;
    const std::vector<std::string> lines = Lines(ran.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find(row.lastLine), std::string::npos) << ran.err;
    if (delivered) {
        // These status lines are compared in their order, so a missing, extra or reordered step
        // fails.
        EXPECT_EQ(StatusLines(ran.err),
                  (std::vector<std::string>{"INIファイル読み込み中．．．", "サーバ設定ファイル作成中．．．",
                                            "サーバ設定ファイルアップロード中．．．", "サーバ処理実行中．．．",
                                            "ＣＳＶファイルダウンロード中．．．"}));
        EXPECT_EQ(ReadBytes(rig.serverFolder() / "Quenbry.dat"), ChainRig::Request());
    }
    EXPECT_EQ(ReadBytes(rig.savePath() / "result.csv"), delivered ? rig.Csv() : kEarlierCsv);
    // RunFiles must find exactly one file in the save folder; the folder's listing is printed
    // otherwise.
    EXPECT_EQ(test::RunFiles(rig.savePath()).size(), 1u) << test::Show(test::Listing(rig.savePath()));
    EXPECT_EQ(!rig.ftp().commands().empty(), row.sent);
    EXPECT_EQ(fs::exists(rig.record() / "args"), row.extracted);
    // The FTP password must appear in neither output stream, whatever the exit code.
    EXPECT_EQ(ran.out.find(kPassword), std::string::npos);
    EXPECT_EQ(ran.err.find(kPassword), std::string::npos);
}

// Each row's name becomes the test's name, so it must stay a valid, unique gtest name.
INSTANTIATE_TEST_SUITE_P(
    Rows, ExportUnderWine,
    ::testing::Values(
        Row{"delivered_to_save_path_with_its_path_on_standard_output", test::Extraction::Writes, false, kSpan, 0,
            "ＣＳＶファイルダウンロード中．．．", true, true},
        Row{"upload_refused_exits_5", test::Extraction::Writes, true, kSpan, 5, "サーバ設定ファイルアップロード失敗",
            true, false},
        Row{"failed_extraction_so_failed_download_exits_8", test::Extraction::Fails, false, kSpan, 8,
            "ＣＳＶファイルダウンロード失敗", true, true},
        Row{"bad_span_exits_2_before_anything_is_sent", test::Extraction::Writes, false,
            {"--start", "2024/03/05 08:00", "--end", "2024/03/05 09:30:15"}, 2, "is not YYYY/MM/DD hh:mm:ss", false,
            false}),
    [](const auto& info) { return std::string(info.param.name); });

// The README's scheduled task: cmd runs `cd /d FOLDER && "quenbry-export.exe" SPAN >>log\export.log
// 2>&1`, started from another folder; its exit status is the task's result.
struct TaskRow {
    const char* name;
    bool refuseStore;
    int code;
    const char* lastLine;
};

class ExportScheduledTask : public WineServers, public ::testing::WithParamInterface<TaskRow> {};

TEST_P(ExportScheduledTask, LogsToTheFileAndEndsWithTheCode) {
    const TaskRow& row = GetParam();
    ChainRig rig(Options(test::Extraction::Writes, row.refuseStore));
    WriteWindowsIni(rig);
    // The log folder is made first, since cmd's >> redirection needs an existing folder.
    fs::create_directories(rig.work() / "log");
    // The script changes into the working folder with cd /d and appends both of the program's
    // streams to log\export.log, so its exit status becomes cmd's.
    WriteBytes(rig.dir() / "task.cmd", "cd /d " + WinPath(rig.work()) + " && \"" + WinPath(Program()) +
                                           "\" --start \"2024/03/05 08:00:00\" --end \"2024/03/05 09:30:15\"" +
                                           " >>log\\export.log 2>&1\r\n");

    // cmd starts from the rig's own folder, not the working one, so the settings are found only
    // through the cd /d in the script.
    const Ran ran = test::wine::Run({"wine", "cmd", "/c", WinPath(rig.dir() / "task.cmd")},
                                    {.wine = true, .cwd = rig.dir(), .limit = kHangLimit});
    if (fs::exists(rig.record() / "args")) {
        EXPECT_TRUE(test::AwaitFile(rig.record() / "done", 40)) << "the extraction never ended";
    }

    ASSERT_FALSE(ran.hung);
    // Everything the program wrote is in this log; ran.out and ran.err hold only what cmd itself
    // printed.
    const std::string log = ReadBytes(rig.work() / "log" / "export.log");
    EXPECT_EQ(ran.exitCode, row.code) << ran.out << ran.err << log;
    const std::vector<std::string> lines = Lines(log);
    ASSERT_FALSE(lines.empty()) << ran.out << ran.err;
    EXPECT_NE(lines.back().find(row.lastLine), std::string::npos) << log;
    EXPECT_EQ(lines.front(), "INIファイル読み込み中．．．") << log;
    // No earlier CSV is written in this test, so a failed run must leave result.csv with no
    // content.
    EXPECT_EQ(ReadBytes(rig.savePath() / "result.csv"), row.code == 0 ? rig.Csv() : std::string());
    EXPECT_EQ(log.find(kPassword), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ExportScheduledTask,
    ::testing::Values(TaskRow{"delivered_with_the_csv_path_last_in_the_log", false, 0, "result.csv"},
                      TaskRow{"upload_refused_exits_5", true, 5, "サーバ設定ファイルアップロード失敗"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quenbry
