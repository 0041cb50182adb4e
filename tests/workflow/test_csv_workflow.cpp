// Every way a run can go, with a fake window and fake stages that write one shared log: the order
// of calls, the status texts, the event points and the button all show in that one sequence.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "workflow/CsvWorkflow.h"

namespace quenbry {
namespace {

using Log = std::vector<std::string>;

// A progress report of a transfer, ms after the transfer began.
struct Tick {
    int ms;
    std::uint64_t done;
    std::uint64_t total;
};
using Ticks = std::vector<Tick>;

struct RunCase {
    const char* name;
    Log expected;
    std::int16_t check = 0;
    std::int16_t load = 0;
    std::int16_t write = 0;
    UploadResult upload = UploadResult::Stored;
    std::int32_t pid = 4242;
    DownloadResult download = DownloadResult::Fetched;
    std::int16_t open = -1;
    int closingAfterEventPoint = 0;   // 1..5; 0 never
    bool closingDuringWait = false;
    std::optional<int> exitStatus = 0;   // what the wait learns of the rsh client's end
    // Each call the wait makes to the window lasts this long at most (the process ends in the
    // last), moving the run's clock.
    std::vector<int> waitSteps = {};
    const char* savePath = "/home/op/csv";
    Ticks uploadTicks = {};
    Ticks downloadTicks = {};
};

// Remote names must go out as the server's bytes, local ones as UTF-8 text.
IniSettingsRecord FakeSettings(const std::string& savePath) {
    IniSettingsRecord s;
    s.FTP_SERVER = {"127.0.0.1", ServerBytes("127.0.0.1")};
    s.FTP_USER = {"op", ServerBytes("op")};
    s.FTP_PASSWORD = {"pw", ServerBytes("pw")};
    s.FTP_DIRECTORY = {"/データ", ServerBytes("/\x83\x66\x81\x5b\x83\x5e")};
    s.RSH_COMMAND = {"/srv/extract", ServerBytes("/srv/extract")};
    s.SAVE_PATH = {savePath, {}};
    s.SAVE_FILE = {"結果.csv", ServerBytes("\x8c\x8b\x89\xca.csv")};
    s.LOG_PATH = {"/tmp", {}};
    return s;
}

class FakeRun : public WorkflowWindow, public WorkflowStages {
public:
    explicit FakeRun(const RunCase& c) : c_(c) {}
    Log log;

    void SetExecEnabled(bool enabled) override { log.push_back(enabled ? "button on" : "button off"); }
    void SetStatus(const std::string& text) override { log.push_back("status " + text); }
    void ShowProgress(const std::string& text) override { log.push_back("progress " + text); }
    // The run's clock: moved only by the transfers' reports.
    std::chrono::steady_clock::time_point Now() const { return std::chrono::steady_clock::time_point(now_); }
    bool ProcessEvents() override {
        log.push_back("events");
        if (++eventPoints_ == c_.closingAfterEventPoint) closing_ = true;
        return closing_;
    }
    bool Closing() override { return closing_; }
    std::int16_t CheckDateTime() override {
        log.push_back("CheckDateTime");
        return c_.check;
    }

    DateTimeTexts FieldTexts() override {
        log.push_back("FieldTexts");
        return {};
    }
    bool WaitHandlingEvents(Waitable, std::chrono::milliseconds timeout) override {
        log.push_back("events while waiting, at most " + std::to_string(timeout.count()) + " ms");
        const int step = waitCalls_ < c_.waitSteps.size() ? c_.waitSteps[waitCalls_++] : 0;
        now_ += std::chrono::milliseconds(timeout.count() < 0 ? step : std::min<long long>(step, timeout.count()));
        return !closing_;
    }

    std::int16_t LoadSettings(IniSettingsRecord& settings) override {
        log.push_back("LoadSettings");
        settings = FakeSettings(c_.savePath);
        return c_.load;
    }
    std::int16_t MakeRequestFile(const DateTimeTexts&) override {
        log.push_back("MakeRequestFile");
        return c_.write;
    }
    UploadResult Upload(const IniSettingsRecord& settings, const std::string& localFolder, const std::string& localFile, const std::string& remoteFolder,
                        const std::string& remoteFile, const std::string& deleteAfter, const FtpProgress& progress) override {
        log.push_back("Upload " + settings.FTP_USER.server.bytes() + " " + localFolder + " " + localFile + " " + remoteFolder + " " + remoteFile +
                      " delete " + deleteAfter);
        Transfer(c_.uploadTicks, progress);
        return c_.upload;
    }
    std::int32_t StartRemoteCommand(const IniSettingsRecord& settings) override {
        log.push_back("StartRemoteCommand " + settings.FTP_SERVER.server.bytes() + " " + settings.RSH_COMMAND.server.bytes());
        return c_.pid;
    }
    std::optional<int> WaitForExit(std::int32_t pid, EventWait& window) override {
        log.push_back("WaitForExit " + std::to_string(pid));
        // As a platform waits: on the window, for as long as it lets the wait last each time.
        while (waitCalls_ < c_.waitSteps.size()) window.WaitHandlingEvents(kNoWaitable, kNoTimeout);
        if (c_.closingDuringWait) closing_ = true;
        return c_.exitStatus;
    }
    DownloadResult Download(const IniSettingsRecord& settings, const std::string& remoteFolder, const std::string& remoteFile,
                          const std::string& localFolder, const std::string& localFile, const FtpProgress& progress) override {
        log.push_back("Download " + settings.FTP_USER.server.bytes() + " " + remoteFolder + " " + remoteFile + " " + localFolder + " " + localFile);
        Transfer(c_.downloadTicks, progress);
        return c_.download;
    }
    std::int16_t OpenWithExcel(const std::filesystem::path& csv) override {
        const std::u8string path = csv.generic_u8string();   // "/" between the parts on every platform
        log.push_back("OpenWithExcel " + std::string(path.begin(), path.end()));
        return c_.open;
    }

private:
    void Transfer(const Ticks& ticks, const FtpProgress& progress) {
        const auto begin = now_;
        for (const Tick& t : ticks) {
            now_ = begin + std::chrono::milliseconds(t.ms);
            progress(t.done, t.total);
        }
    }

    const RunCase& c_;
    std::chrono::steady_clock::duration now_{std::chrono::hours(1)};
    int eventPoints_ = 0;
    std::size_t waitCalls_ = 0;
    bool closing_ = false;
};

Log Cat(std::initializer_list<Log> parts) {
    Log all;
    for (const Log& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

const std::string RemoteDir = "/\x83\x66\x81\x5b\x83\x5e";
const std::string RemoteCsv = "\x8c\x8b\x89\xca.csv";

const Log Begin = {"button off", "CheckDateTime"};
const Log End = {"button on"};
const Log Load = {"events", "status INIファイル読み込み中．．．", "LoadSettings"};
const Log Write = {"events", "status サーバ設定ファイル作成中．．．", "FieldTexts", "MakeRequestFile"};
const Log Upload = {"events", "status サーバ設定ファイルアップロード中．．．",
                    "Upload op . Quenbry.dat " + RemoteDir + " Quenbry.dat delete " + RemoteCsv};
const Log Start = {"events", "status サーバ処理実行中．．．", "StartRemoteCommand 127.0.0.1 /srv/extract"};
const Log Wait = {"WaitForExit 4242"};
const Log Fetch = {"events", "status ＣＳＶファイルダウンロード中．．．",
                   "Download op " + RemoteDir + " " + RemoteCsv + " /home/op/csv 結果.csv"};
const Log Open = {"OpenWithExcel /home/op/csv/結果.csv", "status "};

class CsvWorkflowRun : public testing::TestWithParam<RunCase> {};

TEST_P(CsvWorkflowRun, CallsStatusesEventPointsAndButtonInOrder) {
    FakeRun run(GetParam());
    RunCsvWorkflow(run, run, [&run] { return run.Now(); });
    EXPECT_EQ(run.log, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    EveryWay, CsvWorkflowRun,
    testing::Values(
        RunCase{.name = "success_opens_the_result_and_clears_the_status",
                .expected = Cat({Begin, Load, Write, Upload, Start, Wait, Fetch, Open, End})},
        RunCase{.name = "spreadsheet_not_started_ends_like_success",
                .expected = Cat({Begin, Load, Write, Upload, Start, Wait, Fetch, Open, End}),
                .open = 0},
        RunCase{.name = "failed_field_check_writes_no_status", .expected = Cat({Begin, End}), .check = 2},
        RunCase{.name = "missing_settings_file_ends_at_the_load",
                .expected = Cat({Begin, Load, {"status INIファイル読み込み失敗"}, End}),
                .load = -1},
        RunCase{.name = "missing_setting_ends_at_the_load",
                .expected = Cat({Begin, Load, {"status INIファイル読み込み失敗"}, End}),
                .load = -2},
        RunCase{.name = "unwritable_request_file_ends_before_the_upload",
                .expected = Cat({Begin, Load, Write, {"status サーバ設定ファイル作成失敗"}, End}),
                .write = -1},
        RunCase{.name = "failed_upload_starts_no_remote_command",
                .expected = Cat({Begin, Load, Write, Upload, {"status サーバ設定ファイルアップロード失敗"}, End}),
                .upload = UploadResult::Failed},
        RunCase{.name = "previous_csv_left_on_the_server_starts_no_remote_command",
                .expected = Cat({Begin, Load, Write, Upload, {"status 旧ＣＳＶファイル削除失敗"}, End}),
                .upload = UploadResult::PreviousResultRemains},
        RunCase{.name = "rsh_not_started_ends_without_wait_or_download",
                .expected = Cat({Begin, Load, Write, Upload, Start, {"status サーバ処理実行失敗"}, End}),
                .pid = -1},
        // The rsh client passes no status of the remote command on: one that is not 0 is the
        // client's own failure (no connection, refused, reset), and nothing is fetched after it.
        RunCase{.name = "rsh_client_failing_ends_the_run_without_a_download",
                .expected = Cat({Begin, Load, Write, Upload, Start, Wait, {"status サーバ処理実行失敗"}, End}),
                .exitStatus = 1},
        RunCase{.name = "rsh_client_end_unknown_ends_the_run_without_a_download",
                .expected = Cat({Begin, Load, Write, Upload, Start, Wait, {"status サーバ処理実行失敗"}, End}),
                .exitStatus = std::nullopt},
        // Each wait on the window ends by the next whole second at the latest, so the time moves on
        // while the window sleeps; a wait cut short by an event moves it only when a second is full.
        RunCase{.name = "wait_shows_its_time_each_second",
                .expected = Cat({Begin, Load, Write, Upload, Start, Wait,
                                 {"events while waiting, at most 1000 ms",
                                  "events while waiting, at most 700 ms",
                                  "progress サーバ処理実行中．．．　1秒",
                                  "events while waiting, at most 1000 ms",
                                  "progress サーバ処理実行中．．．　2秒",
                                  "events while waiting, at most 1000 ms"},
                                 Fetch, Open, End}),
                .waitSteps = {300, 5000, 5000, 200}},
        RunCase{.name = "failed_download_says_so_and_opens_nothing",
                .expected = Cat({Begin, Load, Write, Upload, Start, Wait, Fetch,
                                 {"status ＣＳＶファイルダウンロード失敗"}, End}),
                .download = DownloadResult::Failed},
        RunCase{.name = "csv_held_open_says_so_and_opens_nothing",
                .expected = Cat({Begin, Load, Write, Upload, Start, Wait, Fetch, {"status ＣＳＶファイル使用中"}, End}),
                .download = DownloadResult::TargetInUse},
        RunCase{.name = "save_path_with_trailing_slash_gets_no_second_one",
                .expected = Cat({Begin, Load, Write, Upload, Start, Wait,
                                 {"events", "status ＣＳＶファイルダウンロード中．．．",
                                  "Download op " + RemoteDir + " " + RemoteCsv + " /home/op/csv/ 結果.csv",
                                  "OpenWithExcel /home/op/csv/結果.csv", "status "},
                                 End}),
                .savePath = "/home/op/csv/"},
        RunCase{.name = "closing_at_event_point_1_loads_nothing",
                .expected = Cat({Begin, {"events"}}),
                .closingAfterEventPoint = 1},
        RunCase{.name = "closing_at_event_point_2_writes_no_request",
                .expected = Cat({Begin, Load, {"events"}}),
                .closingAfterEventPoint = 2},
        RunCase{.name = "closing_at_event_point_3_uploads_nothing",
                .expected = Cat({Begin, Load, Write, {"events"}}),
                .closingAfterEventPoint = 3},
        RunCase{.name = "closing_at_event_point_4_starts_no_remote_command",
                .expected = Cat({Begin, Load, Write, Upload, {"events"}}),
                .closingAfterEventPoint = 4},
        RunCase{.name = "closing_during_the_wait_downloads_nothing",
                .expected = Cat({Begin, Load, Write, Upload, Start, Wait}),
                .closingDuringWait = true},
        RunCase{.name = "closing_at_event_point_5_downloads_nothing",
                .expected = Cat({Begin, Load, Write, Upload, Start, Wait, {"events"}}),
                .closingAfterEventPoint = 5},
        // The progress: nothing in a transfer's first quarter second, then at most one text per
        // quarter second and none that repeats the one shown; the stage's end writes its own text.
        RunCase{.name = "upload_progress_shows_after_a_quarter_second_with_the_file_size",
                .expected = Cat({Begin, Load, Write, Upload,
                                 {"progress サーバ設定ファイルアップロード中．．．　80 / 80 B"}, Start, Wait, Fetch,
                                 Open, End}),
                .uploadTicks = {{0, 0, 80}, {10, 80, 80}, {249, 80, 80}, {250, 80, 80}, {900, 80, 80}}},
        RunCase{.name = "download_progress_at_most_four_times_a_second_and_never_twice_the_same",
                .expected = Cat({Begin, Load, Write, Upload, Start, Wait, Fetch,
                                 {"progress ＣＳＶファイルダウンロード中．．．　2.0 KB",
                                  "progress ＣＳＶファイルダウンロード中．．．　12.3 MB",
                                  "progress ＣＳＶファイルダウンロード中．．．　12.4 MB"},
                                 Open, End}),
                .downloadTicks = {{0, 0, 0},
                                  {300, 2048, 0},
                                  {400, 12'897'485, 0},
                                  {550, 12'897'485, 0},
                                  {700, 12'897'485, 0},
                                  {800, 13'100'000, 0}}},
        RunCase{.name = "failed_download_replaces_its_progress_with_the_failure",
                .expected = Cat({Begin, Load, Write, Upload, Start, Wait, Fetch,
                                 {"progress ＣＳＶファイルダウンロード中．．．　1.5 / 45.6 MB",
                                  "status ＣＳＶファイルダウンロード失敗"},
                                 End}),
                .download = DownloadResult::Failed,
                .downloadTicks = {{1000, 1'572'864, 47'815'066}}},
        RunCase{.name = "failed_upload_replaces_its_progress_with_the_failure",
                .expected = Cat({Begin, Load, Write, Upload,
                                 {"progress サーバ設定ファイルアップロード中．．．　40 / 80 B",
                                  "status サーバ設定ファイルアップロード失敗"},
                                 End}),
                .upload = UploadResult::Failed,
                .uploadTicks = {{5000, 40, 80}}}),
    [](const testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quenbry
