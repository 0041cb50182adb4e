/*
 * Keeps one table that links each exit code to the workflow's final status text and an English
 * meaning. ExitCodeForStatus maps a run's last status text to its code, and ExportUsage prints the
 * same rows, so both read from this single list.
 */
#include "export/ExportExitCodes.h"

namespace quenbry {

// The failure texts are the workflow's own; the core test runs the workflow into each of them.
const std::vector<ExportExitRow>& ExportExitTable() {
    // Built once on first call as a function-local static; the row order here is the order of the
    // exit-code lines in the help text.
    static const std::vector<ExportExitRow> table = {
        {ExitDelivered, "", "the CSV was delivered (its path on standard output)"},
        {ExitUnexpected, "", "an unexpected error of the program"},
        {ExitBadArguments, "", "bad arguments, or a span the date-time checks refuse; nothing was sent"},
        {ExitSettings, "INIファイル読み込み失敗", "the settings file could not be loaded"},
        {ExitRequestFile, "サーバ設定ファイル作成失敗", "the request file could not be written"},
        {ExitUpload, "サーバ設定ファイルアップロード失敗", "the request file could not be uploaded"},
        {ExitOldCsvRemains, "旧ＣＳＶファイル削除失敗",
         "the previous CSV could not be removed from the server folder"},
        {ExitRemoteCommand, "サーバ処理実行失敗",
         "the extraction command could not be started, or the rsh client failed while it ran"},
        {ExitDownload, "ＣＳＶファイルダウンロード失敗", "the CSV could not be downloaded"},
        {ExitCsvInUse, "ＣＳＶファイル使用中", "another program holds the previous CSV open"},
        {ExitNotOpened, "", "--open: the CSV was delivered, the spreadsheet did not start"},
        {ExitRequestReplaced, "他の要求と競合（再実行してください）",
         "another request replaced this one on the server while it ran; the CSV was not kept"},
        {ExitAnotherRun, "別のCSVファイル作成が実行中です。終了してから実行して下さい。",
         "another run holds the settings file's folder or SAVE_PATH; nothing was done"},
    };
    return table;
}

ExportExit ExitCodeForStatus(const std::string& finalStatus) {
    // An empty final status means the run finished without a failure; it is tested before the
    // loop, so rows whose status is empty are never matched by text.
    if (finalStatus.empty()) return ExitDelivered;
    for (const ExportExitRow& row : ExportExitTable()) {
        if (finalStatus == row.status) return row.code;
    }
    // Any status text not in the table, including one that differs only slightly, maps to the
    // unexpected-error code.
    return ExitUnexpected;
}

}  // namespace quenbry
