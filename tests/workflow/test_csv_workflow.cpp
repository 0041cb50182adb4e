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
    // Milliseconds after the transfer began; Transfer sets the run's clock to its start plus this
    // before it reports. In the upload row with ticks at 0, 10, 249, 250 and 900 ms, only the 250
    // ms tick shows "80 / 80 B": the first three fall in the first quarter second, and at 900 ms
    // the text would repeat.
    int ms;
    // Bytes moved so far. In the download rows 2048 shows as "2.0 KB" and 13,100,000 as "12.4 MB",
    // so sizes count in 1024s and are cut to one decimal.
    std::uint64_t done;
    // Size of the whole file, or 0 when unknown. With 0 the progress shows the done size alone
    // ("2.0 KB"); otherwise it shows both sizes ("1.5 / 45.6 MB").
    std::uint64_t total;
};
using Ticks = std::vector<Tick>;

// One row of the run table: its name, the whole log it must produce, and what each fake call
// returns or does. The defaults make a run that succeeds, so each row sets only what it changes.
struct RunCase {
    const char* name;
    Log expected;
    // Returned by CheckDateTime; a nonzero value ends the run right after the check, with no
    // status written.
    std::int16_t check = 0;
    // Returned by LoadSettings; -1 and -2 both end the run with the same load failure status.
    std::int16_t load = 0;
    // Returned by MakeRequestFile; -1 ends the run before the upload.
    std::int16_t write = 0;
    UploadResult upload = UploadResult::Stored;
    // Returned by StartRemoteCommand and then passed to WaitForExit; -1 ends the run with no wait.
    std::int32_t pid = 4242;
    DownloadResult download = DownloadResult::Fetched;
    // Returned by OpenWithExcel. The run ends the same for the default -1 and for 0, as the first
    // two rows show.
    std::int16_t open = -1;
    // When the count of ProcessEvents calls reaches this number, the fake's close flag is set.
    // From then on ProcessEvents, Closing and CloseRequested all report true, and the run stops
    // with no status and no "button on".
    int closingAfterEventPoint = 0;   // 1..5; 0 never
    // Set by WaitForExit after its waits and before it returns the exit status, so the run learns
    // of the close only after the wait.
    bool closingDuringWait = false;
    int closeRequestedAtUploadTick = 0;     // 1..: the window is closed at that tick of the upload
    int closeRequestedAtDownloadTick = 0;
    bool transfersEndAnyway = false;        // a transfer asked to stop had already ended whole
    std::optional<int> exitStatus = 0;   // what the wait learns of the rsh client's end
    // Each call the wait makes to the window lasts this long at most (the process ends in the
    // last), moving the run's clock.
    std::vector<int> waitSteps = {};
    // Becomes SAVE_PATH as the settings' text. The second LockFolder, the Download's local folder
    // and the opened path all come from it.
    const char* savePath = "/home/op/csv";
    bool workFolderBusy = false;   // another run holds the working folder
    bool savePathBusy = false;     // another run holds SAVE_PATH
    std::int64_t spanSeconds = 0;  // end minus start; the fields say 2024-03-01 00:00:00 plus this
    bool confirm = true;           // the long-span box is answered with OK
    // Reports Upload passes to its progress callback, in order. When the list is empty the
    // callback is never called.
    Ticks uploadTicks = {};
    Ticks downloadTicks = {};
};

// Remote names must go out as the server's bytes, local ones as UTF-8 text.
IniSettingsRecord FakeSettings(const std::string& savePath) {
    // Each field pairs the local text with the bytes sent to the server. SAVE_PATH and LOG_PATH
    // have no server side because they are only used locally.
    IniSettingsRecord s;
    s.FTP_SERVER = {"127.0.0.1", ServerBytes("127.0.0.1")};
    s.FTP_USER = {"op", ServerBytes("op")};
    s.FTP_PASSWORD = {"pw", ServerBytes("pw")};
    // These server bytes equal RemoteDir, so the expected Upload and Download lines can name the
    // folder through that constant.
    s.FTP_DIRECTORY = {"/データ", ServerBytes("/\x83\x66\x81\x5b\x83\x5e")};
    s.RSH_COMMAND = {"/srv/extract", ServerBytes("/srv/extract")};
    s.SAVE_PATH = {savePath, {}};
    // The text name is the local file name that Download and OpenWithExcel get. The server bytes
    // equal RemoteCsv and serve as the remote name and as the delete target of the upload.
    s.SAVE_FILE = {"結果.csv", ServerBytes("\x8c\x8b\x89\xca.csv")};
    s.LOG_PATH = {"/tmp", {}};
    return s;
}

// Plays both the window and the stages, so one log records every call of either side in the order
// the run made them.
class FakeRun : public WorkflowWindow, public WorkflowStages {
public:
    // Keeps only a reference, so the RunCase must outlive this object; GetParam's row and the
    // local rc in CloseDuringTransfer both do.
    explicit FakeRun(const RunCase& c) : c_(c) {}
    Log log;

    void SetExecEnabled(bool enabled) override { log.push_back(enabled ? "button on" : "button off"); }
    void SetStatus(const std::string& text) override { log.push_back("status " + text); }
    void ShowProgress(const std::string& text) override { log.push_back("progress " + text); }
    // The run's clock: moved only by the transfers' reports.
    std::chrono::steady_clock::time_point Now() const { return std::chrono::steady_clock::time_point(now_); }
    // Each call logs "events" and counts. The count starts at 1, so a closingAfterEventPoint of 0
    // never matches. The close is returned by the very call that sets it, so the run sees it at
    // that point.
    bool ProcessEvents() override {
        log.push_back("events");
        if (++eventPoints_ == c_.closingAfterEventPoint) closing_ = true;
        return closing_;
    }
    // Closing and CloseRequested report one flag, so a close set by an event point, a transfer
    // tick or the wait is seen through either.
    bool Closing() override { return closing_; }
    bool CloseRequested() override { return closing_; }
    // The run gives its stop test here; Transfer asks it after each report.
    void StopTransfersWhen(FtpStop stop) override { stop_ = std::move(stop); }
    std::int16_t CheckDateTime() override {
        log.push_back("CheckDateTime");
        return c_.check;
    }

    // The start is fixed at 2024-03-01 00:00:00, and the end adds spanSeconds. For example, 90061
    // s is 1 day and 3661 s, which gives day 02 at 01:01:01. The row count the question shows is
    // spanSeconds + 1: 13 × 86400 gives 1,123,201.
    DateTimeTexts FieldTexts() override {
        log.push_back("FieldTexts");
        const std::int64_t days = c_.spanSeconds / 86400;
        const std::int64_t rest = c_.spanSeconds % 86400;
        // Pads to two digits: 5 becomes "05" and 14 stays "14".
        const auto two = [](std::int64_t v) { return (v < 10 ? "0" : "") + std::to_string(v); };
        return {{{"2024", "03", "01", "00", "00", "00"},
                 {"2024", "03", two(1 + days), two(rest / 3600), two(rest / 60 % 60), two(rest % 60)}}};
    }
    void ShowMessage(const std::string& text) override { log.push_back("message " + text); }
    bool Confirm(const std::string& text) override {
        log.push_back("question " + text);
        return c_.confirm;
    }
    // "." is the working folder; any other folder is taken as SAVE_PATH, so each lock has its own
    // busy switch. The generic form keeps "/" in the log on every platform.
    bool LockFolder(const std::filesystem::path& folder) override {
        log.push_back("LockFolder " + folder.generic_string());
        return folder == "." ? !c_.workFolderBusy : !c_.savePathBusy;
    }
    // The timeouts logged are set by the run, which sits between WaitForExit and this window: 1000
    // ms, or what is left of the current second. With waitSteps {300, 5000, 5000, 200} the clock
    // moves 300, then 700 (capped, one second full), then 1000 (two seconds), then 200. That is
    // why the log shows "at most 700 ms" and two progress texts.
    bool WaitHandlingEvents(Waitable, std::chrono::milliseconds timeout) override {
        log.push_back("events while waiting, at most " + std::to_string(timeout.count()) + " ms");
        // Each call takes the next step; after the list ends, a call moves the clock by nothing.
        const int step = waitCalls_ < c_.waitSteps.size() ? c_.waitSteps[waitCalls_++] : 0;
        // A negative timeout sets no cap, and the whole step passes.
        now_ += std::chrono::milliseconds(timeout.count() < 0 ? step : std::min<long long>(step, timeout.count()));
        return !closing_;
    }

    // Fills the settings even when it returns a failure code, as a stage might after reading part
    // of the file.
    std::int16_t LoadSettings(IniSettingsRecord& settings) override {
        log.push_back("LoadSettings");
        settings = FakeSettings(c_.savePath);
        return c_.load;
    }
    std::int16_t MakeRequestFile(const DateTimeTexts&) override {
        log.push_back("MakeRequestFile");
        return c_.write;
    }
    // Logs every argument in one line. A transfer that the stop ended returns Failed, whatever the
    // row sets.
    UploadResult Upload(const IniSettingsRecord& settings, const std::string& localFolder, const std::string& localFile, const std::string& remoteFolder,
                        const std::string& remoteFile, const std::string& deleteAfter, const FtpProgress& progress) override {
        log.push_back("Upload " + settings.FTP_USER.server.bytes() + " " + localFolder + " " + localFile + " " + remoteFolder + " " + remoteFile +
                      " delete " + deleteAfter);
        if (Transfer(c_.uploadTicks, progress, c_.closeRequestedAtUploadTick)) return UploadResult::Failed;
        return c_.upload;
    }
    // Logs the server bytes of the host and the command, since these go to the server.
    std::int32_t StartRemoteCommand(const IniSettingsRecord& settings) override {
        log.push_back("StartRemoteCommand " + settings.FTP_SERVER.server.bytes() + " " + settings.RSH_COMMAND.server.bytes());
        return c_.pid;
    }
    // Logs the pid the run passes; this shows it is the one StartRemoteCommand returned.
    std::optional<int> WaitForExit(std::int32_t pid, EventWait& window) override {
        log.push_back("WaitForExit " + std::to_string(pid));
        // As a platform waits: on the window, for as long as it lets the wait last each time.
        while (waitCalls_ < c_.waitSteps.size()) window.WaitHandlingEvents(kNoWaitable, kNoTimeout);
        if (c_.closingDuringWait) closing_ = true;
        return c_.exitStatus;
    }
    // Same order as the run's arguments: remote folder and file first, then local folder and file.
    // A stopped transfer returns Failed.
    DownloadResult Download(const IniSettingsRecord& settings, const std::string& remoteFolder, const std::string& remoteFile,
                          const std::string& localFolder, const std::string& localFile, const FtpProgress& progress) override {
        log.push_back("Download " + settings.FTP_USER.server.bytes() + " " + remoteFolder + " " + remoteFile + " " + localFolder + " " + localFile);
        if (Transfer(c_.downloadTicks, progress, c_.closeRequestedAtDownloadTick)) return DownloadResult::Failed;
        return c_.download;
    }
    // The path joins SAVE_PATH and SAVE_FILE. With "/home/op/csv/" as SAVE_PATH, the
    // trailing-slash row shows a single slash before the file.
    std::int16_t OpenWithExcel(const std::filesystem::path& csv) override {
        const std::u8string path = csv.generic_u8string();   // "/" between the parts on every platform
        log.push_back("OpenWithExcel " + std::string(path.begin(), path.end()));
        return c_.open;
    }

private:
    // true when the stop ended the transfer, as a platform's transfer ends when it is asked to.
    bool Transfer(const Ticks& ticks, const FtpProgress& progress, int closeAtTick = 0) {
        // Tick times count from the clock at the transfer's start, so an earlier wait does not
        // shift them.
        const auto begin = now_;
        int tick = 0;
        for (const Tick& t : ticks) {
            now_ = begin + std::chrono::milliseconds(t.ms);
            progress(t.done, t.total);
            // The close comes after the report of that tick; with tick 2 of three, one report is
            // still left when the transfer ends.
            if (++tick == closeAtTick) closing_ = true;
            // The stop is asked after each report. With transfersEndAnyway the answer is ignored,
            // so the transfer runs out its ticks and returns the row's result, as a transfer that
            // had already ended would.
            if (stop_ && stop_() && !c_.transfersEndAnyway) return true;
        }
        return false;
    }

    const RunCase& c_;
    // Empty until the run calls StopTransfersWhen; Transfer checks it before calling it.
    FtpStop stop_;
    // The clock starts at one hour. Only Transfer and WaitHandlingEvents move it.
    std::chrono::steady_clock::duration now_{std::chrono::hours(1)};
    int eventPoints_ = 0;
    // Counts the calls to WaitHandlingEvents; WaitForExit also uses it to know when all steps are
    // spent.
    std::size_t waitCalls_ = 0;
    bool closing_ = false;
};

// Joins the logs in order, so a row reads as the stages it passes through.
Log Cat(std::initializer_list<Log> parts) {
    Log all;
    for (const Log& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The same bytes FakeSettings gives FTP_DIRECTORY and SAVE_FILE on the server side.
const std::string RemoteDir = "/\x83\x66\x81\x5b\x83\x5e";
const std::string RemoteCsv = "\x8c\x8b\x89\xca.csv";

// Every run starts so, including one cancelled at the long-span question, which comes after
// FieldTexts.
const Log Begin = {"button off", "CheckDateTime", "FieldTexts"};
// Written only when the run ends by itself; a close leaves the button as it is.
const Log End = {"button on"};
// The working folder is locked before the first event point. SAVE_PATH is locked only after the
// load, because its path comes from the settings.
const Log Load = {"LockFolder .", "events", "status INIファイル読み込み中．．．", "LoadSettings",
                  "LockFolder /home/op/csv"};
// Both busy rows clear the status with "status " before showing this message.
const std::string AnotherRun = "message 別のCSVファイル作成が実行中です。終了してから実行して下さい。";
// FieldTexts is read a second time to build the request file.
const Log Write = {"events", "status サーバ設定ファイル作成中．．．", "FieldTexts", "MakeRequestFile"};
// The request goes out from "." as Quenbry.dat under the same name. The delete target is the CSV
// that the run's remote command will write.
const Log Upload = {"events", "status サーバ設定ファイルアップロード中．．．",
                    "Upload op . Quenbry.dat " + RemoteDir + " Quenbry.dat delete " + RemoteCsv};
const Log Start = {"events", "status サーバ処理実行中．．．", "StartRemoteCommand 127.0.0.1 /srv/extract"};
// 4242 is the default pid.
const Log Wait = {"WaitForExit 4242"};
// Remote names go as server bytes, and the local folder exactly as SAVE_PATH reads.
const Log Fetch = {"events", "status ＣＳＶファイルダウンロード中．．．",
                   "Download op " + RemoteDir + " " + RemoteCsv + " /home/op/csv 結果.csv"};
// The empty status after opening clears the last stage's text.
const Log Open = {"OpenWithExcel /home/op/csv/結果.csv", "status "};

class CsvWorkflowRun : public testing::TestWithParam<RunCase> {};

// The run's clock is the fake's, so the wait and progress texts depend only on the row's ticks and
// steps.
TEST_P(CsvWorkflowRun, CallsStatusesEventPointsAndButtonInOrder) {
    FakeRun run(GetParam());
    RunCsvWorkflow(run, run, [&run] { return run.Now(); });
    EXPECT_EQ(run.log, GetParam().expected);
}

// The name callback makes each row's name the test's name.
INSTANTIATE_TEST_SUITE_P(
    EveryWay, CsvWorkflowRun,
    testing::Values(
        RunCase{.name = "success_opens_the_result_and_clears_the_status",
                .expected = Cat({Begin, Load, Write, Upload, Start, Wait, Fetch, Open, End})},
        RunCase{.name = "spreadsheet_not_started_ends_like_success",
                .expected = Cat({Begin, Load, Write, Upload, Start, Wait, Fetch, Open, End}),
                .open = 0},
        RunCase{.name = "failed_field_check_writes_no_status", .expected = {"button off", "CheckDateTime", "button on"},
                .check = 2},
        // 1,048,575 rows fit below a sheet's header; one more is put to the operator.
        RunCase{.name = "span_that_fits_a_sheet_asks_nothing",
                .expected = Cat({Begin, Load, Write, Upload, Start, Wait, Fetch, Open, End}),
                .spanSeconds = 1'048'574},
        RunCase{.name = "span_longer_than_a_sheet_asks_and_ok_goes_on",
                .expected = Cat({Begin,
                                 {"question 指定期間のデータは1,048,576行になり、表計算ソフトでは全ての行を表示できません。"
                                  "実行してよろしいですか？"},
                                 Load, Write, Upload, Start, Wait, Fetch, Open, End}),
                .spanSeconds = 1'048'575},
        RunCase{.name = "thirteen_day_span_cancelled_does_nothing",
                .expected = Cat({Begin,
                                 {"question 指定期間のデータは1,123,201行になり、表計算ソフトでは全ての行を表示できません。"
                                  "実行してよろしいですか？"},
                                 End}),
                .spanSeconds = 13 * 86400,
                .confirm = false},
        RunCase{.name = "working_folder_held_by_another_run_says_so_and_does_nothing",
                .expected = Cat({Begin, {"LockFolder .", "status ", AnotherRun}, End}),
                .workFolderBusy = true},
        RunCase{.name = "save_path_held_by_another_run_says_so_and_does_nothing",
                .expected = Cat({Begin, Load, {"status ", AnotherRun}, End}),
                .savePathBusy = true},
        RunCase{.name = "missing_settings_file_ends_at_the_load",
                .expected = Cat({Begin, {"LockFolder .", "events", "status INIファイル読み込み中．．．", "LoadSettings",
                                  "status INIファイル読み込み失敗"}, End}),
                .load = -1},
        RunCase{.name = "missing_setting_ends_at_the_load",
                .expected = Cat({Begin, {"LockFolder .", "events", "status INIファイル読み込み中．．．", "LoadSettings",
                                  "status INIファイル読み込み失敗"}, End}),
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
        RunCase{.name = "request_replaced_by_another_pc_says_so_and_opens_nothing",
                .expected = Cat({Begin, Load, Write, Upload, Start, Wait, Fetch,
                                 {"status 他の要求と競合（再実行してください）"}, End}),
                .download = DownloadResult::RequestReplaced},
        RunCase{.name = "save_path_with_trailing_slash_gets_no_second_one",
                .expected = Cat({Begin,
                                 {"LockFolder .", "events", "status INIファイル読み込み中．．．", "LoadSettings",
                                  "LockFolder /home/op/csv/"},
                                 Write, Upload, Start, Wait,
                                 {"events", "status ＣＳＶファイルダウンロード中．．．",
                                  "Download op " + RemoteDir + " " + RemoteCsv + " /home/op/csv/ 結果.csv",
                                  "OpenWithExcel /home/op/csv/結果.csv", "status "},
                                 End}),
                .savePath = "/home/op/csv/"},
        RunCase{.name = "closing_at_event_point_1_loads_nothing",
                .expected = Cat({Begin, {"LockFolder .", "events"}}),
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

// A close of the window during a transfer ends it (the stages' stop asks the window) and the run
// ends as a close does: nothing after it, no status, the button left as it is.
struct CloseCase {
    const char* name;
    // Tick at which the window is closed during the upload; 0 means never. Each transfer has three
    // ticks, at 0, 10 and 20 ms.
    int uploadTick;
    int downloadTick;
    const char* lastStage;      // the last stage the run called
    const char* neverCalled;    // a stage that must not run after the close
    // Paired with tick 3, the last one, so the close comes after the transfer had moved every
    // byte.
    bool endsAnyway = false;    // the transfer had ended whole when the close came
};

// Lets gtest print the row by its name when a check fails.
void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class CloseDuringTransfer : public ::testing::TestWithParam<CloseCase> {};

TEST_P(CloseDuringTransfer, EndsTheRunAsACloseDoes) {
    const CloseCase& c = GetParam();
    // expected stays empty because this test checks order with prefixes, not the whole log.
    RunCase rc{.name = c.name, .expected = {}};
    rc.uploadTicks = {{0, 0, 80}, {10, 40, 80}, {20, 80, 80}};
    rc.downloadTicks = {{0, 0, 80}, {10, 40, 80}, {20, 80, 80}};
    rc.closeRequestedAtUploadTick = c.uploadTick;
    rc.closeRequestedAtDownloadTick = c.downloadTick;
    rc.transfersEndAnyway = c.endsAnyway;
    FakeRun run(rc);
    RunCsvWorkflow(run, run, [&run] { return run.Now(); });
    // rfind from position 0 finds the prefix only at the start of the line.
    const auto starts = [](const std::string& line, const char* prefix) { return line.rfind(prefix, 0) == 0; };
    // A value equal to the size means lastStage was never logged; the ASSERT below catches that.
    std::size_t last = run.log.size();
    for (std::size_t i = 0; i < run.log.size(); ++i) {
        // Keeps the last line naming the stage, so the tail checked below starts after it.
        if (starts(run.log[i], c.lastStage)) last = i;
        EXPECT_FALSE(starts(run.log[i], c.neverCalled)) << run.log[i];
    }
    ASSERT_LT(last, run.log.size()) << c.lastStage << " was not called";
    // After the transfer nothing touches the window: no status, no progress, no button.
    for (std::size_t i = last + 1; i < run.log.size(); ++i) {
        EXPECT_FALSE(starts(run.log[i], "status") || starts(run.log[i], "button")) << run.log[i];
    }
}

// In all three rows the run must end at the transfer where the close came.
INSTANTIATE_TEST_SUITE_P(
    Rows, CloseDuringTransfer,
    ::testing::Values(CloseCase{"closed_during_the_upload_starts_no_remote_command", 2, 0, "Upload",
                                "StartRemoteCommand"},
                      CloseCase{"closed_during_the_download_opens_nothing", 0, 2, "Download", "OpenWithExcel"},
                      CloseCase{"closed_as_the_download_ends_whole_opens_nothing", 0, 3, "Download", "OpenWithExcel",
                                true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quenbry
