#include "workflow/CsvWorkflow.h"

#include "fields/DateTimeRules.h"
#include "platform/Utf8Path.h"
#include "settings/Const.h"
#include "workflow/WaitStatus.h"

namespace quenbry {

namespace {

const char* const MsgLoading = "INIファイル読み込み中．．．";
const char* const MsgLoadFailed = "INIファイル読み込み失敗";
const char* const MsgWriting = "サーバ設定ファイル作成中．．．";
const char* const MsgWriteFailed = "サーバ設定ファイル作成失敗";
const char* const MsgUploading = "サーバ設定ファイルアップロード中．．．";
const char* const MsgUploadFailed = "サーバ設定ファイルアップロード失敗";
const char* const MsgOldCsvRemains = "旧ＣＳＶファイル削除失敗";
const char* const MsgProcessing = "サーバ処理実行中．．．";
const char* const MsgProcessFailed = "サーバ処理実行失敗";
const char* const MsgDownloading = "ＣＳＶファイルダウンロード中．．．";
const char* const MsgDownloadFailed = "ＣＳＶファイルダウンロード失敗";
const char* const MsgCsvInUse = "ＣＳＶファイル使用中";
const char* const MsgRequestReplaced = "他の要求と競合（再実行してください）";
const char* const MsgAnotherRun = "別のCSVファイル作成が実行中です。終了してから実行して下さい。";

// The request file is written relative to the working directory, so the upload reads it from
// there too: the program's own folder may hold a Quenbry.dat of an earlier run.
const char* const RequestFileFolder = ".";

// Steps 3 to 8. Returns false when the window is closing: the caller must not touch it then.
bool RunStages(WorkflowWindow& window, WorkflowStages& stages, const MonotonicClock& clock) {
    // The window handles no events while a transfer runs: the progress is painted from inside it.
    const auto progressOf = [&window, &clock](const char* stage) {
        return ProgressLine(stage, [&window](const std::string& text) { window.ShowProgress(text); }, clock);
    };

    // Each step begins at an event point; a closing window ends the run right there.
    const auto beginStep = [&window](const char* status) {
        if (window.ProcessEvents()) return false;
        window.SetStatus(status);
        return true;
    };

    // Another run in this folder would overwrite the request file, or in SAVE_PATH remove this
    // run's download as its own leftover: the second one does nothing.
    // The status line is emptied: an earlier run's last status next to the box would read as this one's.
    if (!stages.LockFolder(RequestFileFolder)) {
        window.SetStatus("");
        window.ShowMessage(MsgAnotherRun);
        return !window.Closing();
    }
    // A close of the window ends a transfer in progress; the run then ends as a close does.
    stages.StopTransfersWhen([&window] { return window.CloseRequested(); });

    if (!beginStep(MsgLoading)) return false;
    // A copy, so that nothing the window does while the run waits can change what the run uses.
    IniSettingsRecord settings;
    if (stages.LoadSettings(settings) != 0) {
        window.SetStatus(MsgLoadFailed);
        return true;
    }
    if (!stages.LockFolder(PathFromUtf8(settings.SAVE_PATH.text))) {
        window.SetStatus("");
        window.ShowMessage(MsgAnotherRun);
        return !window.Closing();
    }

    if (!beginStep(MsgWriting)) return false;
    if (stages.MakeRequestFile(window.FieldTexts()) != 0) {
        window.SetStatus(MsgWriteFailed);
        return true;
    }

    if (!beginStep(MsgUploading)) return false;
    // SAVE_FILE goes from the server folder with the upload, so that a failed extraction cannot
    // leave the previous run's CSV there to be fetched as this run's; where it could not be made
    // to go, the run stops before the extraction.
    ProgressLine uploadLine = progressOf(MsgUploading);
    const UploadResult uploaded =
        stages.Upload(settings, RequestFileFolder, RequestFileName, settings.FTP_DIRECTORY.server.bytes(),
                      RequestFileName, settings.SAVE_FILE.server.bytes(),
                      [&uploadLine](std::uint64_t done, std::uint64_t total) { uploadLine.Report(done, total); });
    if (uploaded != UploadResult::Stored) {
        if (window.Closing()) return false;
        window.SetStatus(uploaded == UploadResult::PreviousResultRemains ? MsgOldCsvRemains : MsgUploadFailed);
        return true;
    }

    if (!beginStep(MsgProcessing)) return false;
    const std::int32_t pid = stages.StartRemoteCommand(settings);
    if (pid < 0) {
        window.SetStatus(MsgProcessFailed);
        return true;
    }
    ElapsedWait waiting(window, MsgProcessing, clock);
    const std::optional<int> exitStatus = stages.WaitForExit(pid, waiting);
    if (window.Closing()) return false;
    // The rsh client passes no status of the remote command on: a non-zero one is its own failure
    // (no connection, refused, reset midway), and whatever the server folder holds then is no
    // finished extraction's result. SSH knows the command's own status.
    if (exitStatus != 0 || !stages.RemoteCommandSucceeded()) {
        window.SetStatus(MsgProcessFailed);
        return true;
    }

    if (!beginStep(MsgDownloading)) return false;
    ProgressLine downloadLine = progressOf(MsgDownloading);
    const DownloadResult downloaded =
        stages.Download(settings, settings.FTP_DIRECTORY.server.bytes(), settings.SAVE_FILE.server.bytes(),
                        settings.SAVE_PATH.text,
                        settings.SAVE_FILE.text,
                        [&downloadLine](std::uint64_t done, std::uint64_t total) { downloadLine.Report(done, total); });
    if (downloaded != DownloadResult::Fetched) {
        if (window.Closing()) return false;
        // A spreadsheet that has the previous CSV open keeps it: the operator is told so, not that
        // the download failed.
        window.SetStatus(downloaded == DownloadResult::TargetInUse       ? MsgCsvInUse
                         : downloaded == DownloadResult::RequestReplaced ? MsgRequestReplaced
                                                                         : MsgDownloadFailed);
        return true;
    }
    // A close that came as the download ended whole: the CSV stays delivered, nothing opens it.
    if (window.Closing()) return false;

    stages.OpenWithExcel(ResultPath(settings));
    window.SetStatus("");
    return true;
}

}  // namespace

std::filesystem::path ResultPath(const IniSettingsRecord& settings) {
    return PathFromUtf8(settings.SAVE_PATH.text) / PathFromUtf8(settings.SAVE_FILE.text);
}

std::string LongSpanMessage(std::int64_t rows) {
    const std::string digits = std::to_string(rows);
    std::string count;
    for (std::size_t k = 0; k < digits.size(); ++k) {
        if (k > 0 && (digits.size() - k) % 3 == 0) count += ',';
        count += digits[k];
    }
    return "指定期間のデータは" + count + "行になり、表計算ソフトでは全ての行を表示できません。実行してよろしいですか？";
}

void RunCsvWorkflow(WorkflowWindow& window, WorkflowStages& stages, MonotonicClock clock) {
    window.SetExecEnabled(false);
    if (window.CheckDateTime() == 0) {
        const std::int64_t rows = SpanRows(window.FieldTexts());
        const bool goOn = rows <= kSheetDataRows || window.Confirm(LongSpanMessage(rows));
        if (window.Closing()) return;
        if (goOn && !RunStages(window, stages, clock)) return;
    }
    window.SetExecEnabled(true);
}

}  // namespace quenbry
