// One run of quenbry-export over fake stages: the exit status of every way the workflow can end,
// what goes to standard error and standard output, where --output puts the CSV, and --open.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "export/ExportRun.h"
#include "platform/Utf8Path.h"
#include "support/TempDir.h"

namespace quenbry {
namespace {

namespace fs = std::filesystem;

// A password found nowhere else, so a search of standard error (see the loop at the end of the row
// test) can prove that it never leaks.
const std::string kPassword = "Pw-export-run-3Zt";

// What each fake stage returns. The defaults make every stage succeed: load and write give 0, the
// upload is stored, the process id is not negative and the download is fetched. The rows show that
// open's default -1 ends in ExitDelivered, while 0 ends in ExitNotOpened.
struct StageFault {
    std::int16_t load = 0;
    std::int16_t write = 0;
    UploadResult upload = UploadResult::Stored;
    std::int32_t pid = 4242;
    DownloadResult download = DownloadResult::Fetched;
    std::int16_t open = -1;
};

class FakeStages : public WorkflowStages {
public:
    explicit FakeStages(const StageFault& f) : f_(f) {}
    std::vector<std::string> calls;
    std::string localFolder, localFile, remoteFile, opened;

    std::int16_t LoadSettings(IniSettingsRecord& s) override {
        calls.push_back("load");
        // Each setting is a pair of its text and its server bytes. SAVE_FILE's second member is
        // set to bytes other than its UTF-8 text, so a test can tell which of the two reaches the
        // server and which names the local file.
        s.FTP_SERVER = {"127.0.0.1", ServerBytes("127.0.0.1")};
        s.FTP_USER = {"op", ServerBytes("op")};
        s.FTP_PASSWORD = {kPassword, ServerBytes(kPassword)};
        s.FTP_DIRECTORY = {"/data", ServerBytes("/data")};
        s.RSH_COMMAND = {"/srv/extract", ServerBytes("/srv/extract")};
        s.SAVE_PATH = {"/home/op/csv", ServerBytes("/home/op/csv")};
        s.SAVE_FILE = {"結果.csv", ServerBytes("\x8c\x8b\x89\xca.csv")};
        s.LOG_PATH = {"/tmp", ServerBytes("/tmp")};
        return f_.load;
    }
    std::int16_t MakeRequestFile(const DateTimeTexts& fields) override {
        // The start and end hours are recorded, so "write 08:09" proves that the rows from Span
        // reached this stage unchanged.
        calls.push_back("write " + fields[StartRow][Hour] + ":" + fields[EndRow][Hour]);
        return f_.write;
    }
    UploadResult Upload(const IniSettingsRecord&, const std::string&, const std::string&, const std::string&,
                        const std::string&, const std::string&, const FtpProgress&) override {
        calls.push_back("upload");
        return f_.upload;
    }
    std::int32_t StartRemoteCommand(const IniSettingsRecord&) override {
        calls.push_back("rsh");
        return f_.pid;
    }
    // The wait passes its EventWait on once with a zero timeout and always reports exit status 0.
    // The counter in CountingWait therefore shows whether RunExport got this far.
    std::optional<int> WaitForExit(std::int32_t, EventWait& window) override {
        calls.push_back("wait");
        window.WaitHandlingEvents(kNoWaitable, std::chrono::milliseconds(0));
        return 0;
    }
    // Locking always succeeds and is not recorded, so no row's list of calls includes it.
    bool LockFolder(const fs::path&) override { return true; }
    DownloadResult Download(const IniSettingsRecord&, const std::string&, const std::string& remote,
                            const std::string& folder, const std::string& file, const FtpProgress&) override {
        calls.push_back("download");
        remoteFile = remote;
        localFolder = folder;
        localFile = file;
        return f_.download;
    }
    std::int16_t OpenWithExcel(const fs::path& csv) override {
        calls.push_back("open");
        // The path is kept in generic form as UTF-8, so the comparison does not depend on the
        // platform's separator.
        opened = Utf8FromPath(csv.generic_u8string());
        return f_.open;
    }

private:
    StageFault f_;
};

// It counts the calls and returns true at once, so no test ever blocks on a wait.
class CountingWait : public EventWait {
public:
    int waits = 0;
    bool WaitHandlingEvents(Waitable, std::chrono::milliseconds) override {
        ++waits;
        return true;
    }
};

struct RunRow {
    const char* name;
    StageFault fault;
    ExportExit code;
    std::vector<std::string> calls;
    const char* lastError;   // the last line on standard error
    bool open = false;
    bool delivered = false;  // the CSV's path on standard output
};

// The end row is always in 2024, so Span("2023") gives a span across two years, which RunExport
// refuses before any stage runs.
DateTimeTexts Span(const std::string& startYear) {
    return {{{startYear, "03", "05", "08", "00", "00"}, {"2024", "03", "05", "09", "00", "00"}}};
}

// The calls of a full run without --open: download is the last one, and no open follows it.
const std::vector<std::string> kAll = {"load", "write 08:09", "upload", "rsh", "wait", "download"};

class ExportRunRows : public ::testing::TestWithParam<RunRow> {};

TEST_P(ExportRunRows, EndWithTheStagesCode) {
    const RunRow& row = GetParam();
    ExportRequest request;
    request.fields = Span("2024");
    request.open = row.open;
    FakeStages stages(row.fault);
    CountingWait wait;
    std::vector<std::string> errors, results;
    const ExportExit code =
        RunExport(request, stages, wait,
                  {.error = [&](const std::string& s) { errors.push_back(s); },
                   .result = [&](const std::string& s) { results.push_back(s); }});

    EXPECT_EQ(code, row.code);
    EXPECT_EQ(stages.calls, row.calls);
    ASSERT_FALSE(errors.empty());
    // Even when loading fails, the loading stage's line comes first: it is written before
    // LoadSettings is called.
    EXPECT_EQ(errors.front(), "INIファイル読み込み中．．．");
    EXPECT_EQ(errors.back(), row.lastError);
    if (row.delivered) {
        ASSERT_EQ(results.size(), 1u);
        // The delivered path is SAVE_PATH joined with SAVE_FILE's text, made absolute and
        // normalized. It is not built from the server bytes.
        EXPECT_EQ(results[0], Utf8FromPath(fs::absolute(PathFromUtf8("/home/op/csv/結果.csv")).lexically_normal()));
    } else {
        EXPECT_TRUE(results.empty());
    }
    // The wait runs only when load and write give 0, the upload is stored and the process id is
    // not negative; the download comes after it and plays no part. For example, pid -1 still calls
    // rsh, but the count stays 0.
    EXPECT_EQ(wait.waits, row.fault.pid >= 0 && row.fault.upload == UploadResult::Stored && row.fault.load == 0 &&
                                  row.fault.write == 0
                              ? 1
                              : 0);
    // No stage's message may carry the password, whether the run succeeds or fails.
    for (const std::string& line : errors) EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
}

const char* const kDownloading = "ＣＳＶファイルダウンロード中．．．";

INSTANTIATE_TEST_SUITE_P(
    Rows, ExportRunRows,
    ::testing::Values(
        RunRow{"delivered_without_open_starts_no_spreadsheet", {}, ExitDelivered, kAll, kDownloading, false, true},
        RunRow{"delivered_and_opened", {}, ExitDelivered,
               {"load", "write 08:09", "upload", "rsh", "wait", "download", "open"}, kDownloading, true, true},
        RunRow{"delivered_but_no_spreadsheet_started", {.open = 0}, ExitNotOpened,
               {"load", "write 08:09", "upload", "rsh", "wait", "download", "open"},
               "quenbry-export: the spreadsheet program did not start", true, true},
        RunRow{"settings_not_loaded", {.load = -1}, ExitSettings, {"load"}, "INIファイル読み込み失敗"},
        RunRow{"request_file_not_written", {.write = -2}, ExitRequestFile, {"load", "write 08:09"},
               "サーバ設定ファイル作成失敗"},
        RunRow{"upload_refused", {.upload = UploadResult::Failed}, ExitUpload, {"load", "write 08:09", "upload"},
               "サーバ設定ファイルアップロード失敗"},
        RunRow{"previous_csv_stays_on_the_server", {.upload = UploadResult::PreviousResultRemains},
               ExitOldCsvRemains, {"load", "write 08:09", "upload"}, "旧ＣＳＶファイル削除失敗"},
        RunRow{"extraction_not_started", {.pid = -1}, ExitRemoteCommand, {"load", "write 08:09", "upload", "rsh"},
               "サーバ処理実行失敗"},
        RunRow{"download_failed", {.download = DownloadResult::Failed}, ExitDownload, kAll,
               "ＣＳＶファイルダウンロード失敗"},
        RunRow{"csv_held_open", {.download = DownloadResult::TargetInUse}, ExitCsvInUse, kAll,
               "ＣＳＶファイル使用中"}),
    [](const auto& info) { return std::string(info.param.name); });

// The 2023-to-2024 span is refused as a bad argument before LoadSettings. No calls are recorded,
// and the one message is the same-year rule, in the text the window shows.
TEST(ExportRun, SpanTheRulesRefuseIsABadArgumentAndSendsNothing) {
    ExportRequest request;
    request.fields = Span("2023");
    FakeStages stages({});
    CountingWait wait;
    std::vector<std::string> errors, results;
    const ExportExit code = RunExport(request, stages, wait,
                                      {.error = [&](const std::string& s) { errors.push_back(s); },
                                       .result = [&](const std::string& s) { results.push_back(s); }});
    EXPECT_EQ(code, ExitBadArguments);
    EXPECT_TRUE(stages.calls.empty());
    EXPECT_EQ(errors, std::vector<std::string>{"開始と終了は同じ年を設定して下さい。"});
    EXPECT_TRUE(results.empty());
}

TEST(ExportRun, OutputNamesTheLocalFileAndTheServersNameStays) {
    ExportRequest request;
    request.fields = Span("2024");
    // --output is split into a folder and a file name for the download, and the opened path and
    // the printed path are both taken from it.
    request.outputFile = "/srv/exports/today.csv";
    request.open = true;
    FakeStages stages({});
    CountingWait wait;
    std::vector<std::string> results;
    const ExportExit code = RunExport(request, stages, wait,
                                      {.error = [](const std::string&) {},
                                       .result = [&](const std::string& s) { results.push_back(s); }});
    EXPECT_EQ(code, ExitDelivered);
    EXPECT_EQ(fs::path(stages.localFolder).generic_string(), fs::path("/srv/exports").generic_string());
    EXPECT_EQ(stages.localFile, "today.csv");
    // The server's file name stays SAVE_FILE's server bytes even when --output gives the local
    // name.
    EXPECT_EQ(stages.remoteFile, "\x8c\x8b\x89\xca.csv");
    EXPECT_EQ(stages.opened, fs::path("/srv/exports/today.csv").generic_string());
    ASSERT_EQ(results.size(), 1u);
    // The printed path is made absolute, so a caller running from another folder can still find
    // the file.
    EXPECT_EQ(fs::path(results[0]).generic_string(), fs::absolute("/srv/exports/today.csv").generic_string());
}

TEST(ExportRun, UnknownFinalStatusIsUnexpected) {
    // An empty final status means delivered, and any text it does not know maps to ExitUnexpected.
    EXPECT_EQ(ExitCodeForStatus("something else"), ExitUnexpected);
    EXPECT_EQ(ExitCodeForStatus(""), ExitDelivered);
}

TEST(ExportRun, EveryCodeIsDistinct) {
    std::vector<int> seen;
    // A code already in seen is counted again, so a table row with a duplicated code fails and
    // names its meaning.
    for (const ExportExitRow& row : ExportExitTable()) {
        EXPECT_EQ(std::count(seen.begin(), seen.end(), int(row.code)), 0) << row.meaning;
        seen.push_back(row.code);
    }
}

// The settings file's folder becomes the working one; the output counts from where the command was
// given.
TEST(ExportSettingsFolder, RunsInTheSettingsFilesFolderWithTheOutputFromTheCallersFolder) {
    test::TempDir dir("export-folder");
    fs::create_directories(dir / "etc");
    fs::create_directories(dir / "caller");
    // The caller's folder is made current first, so the relative settings path and output path
    // have a known starting point.
    test::ScopedWorkingDir cwd(dir / "caller");
    ExportRequest request;
    request.settingsFile = "../etc/plant.ini";
    request.outputFile = "out/today.csv";
    std::string why;
    // On success the working folder becomes the settings file's folder. settingsFile is rewritten
    // to still find etc/plant.ini from there, and outputFile is rewritten to still point under
    // caller/, where the command was given.
    ASSERT_TRUE(EnterSettingsFolder(request, why)) << why;
    EXPECT_TRUE(fs::equivalent(fs::current_path(), dir / "etc"));
    EXPECT_EQ(fs::path(request.settingsFile).lexically_normal(), (dir / "etc/plant.ini").lexically_normal());
    EXPECT_EQ(fs::path(request.outputFile).lexically_normal(), (dir / "caller/out/today.csv").lexically_normal());
}

TEST(ExportSettingsFolder, AFolderThatIsNotThereLeavesTheWorkingFolder) {
    test::TempDir dir("export-folder");
    test::ScopedWorkingDir cwd(dir.path());
    ExportRequest request;
    request.settingsFile = "missing/Quenbry.ini";
    std::string why;
    // When the folder is missing, the call returns false, the reason names the missing part, and
    // the working folder is left where it was.
    EXPECT_FALSE(EnterSettingsFolder(request, why));
    EXPECT_NE(why.find("missing"), std::string::npos) << why;
    EXPECT_TRUE(fs::equivalent(fs::current_path(), dir.path()));
}

}  // namespace
}  // namespace quenbry
