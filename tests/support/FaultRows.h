#pragma once
// The fault table's rows and what both of its runners share: the Linux one presses the Qt window's
// button (tests/faults/test_fault_table.cpp), the Windows one runs chain_runner.exe under Wine
// (tests/windows/test_windows_faults.cpp). Here: the faults, the rig and the settings each fault
// needs, and the checks of what a run leaves on disk. Each runner starts the run its own way and
// checks what only its window shows.
//
//   ChainRig rig(FaultChainOptions(row, password));
//   ChainSettings settings = rig.Settings();
//   const FaultSetup setup = ApplyFault(row, rig, settings, password);
//   WriteFaultIni(row, rig, settings);
//   ... the run ...
//   Findings findings;
//   CheckWhatTheRunLeft(row, rig, {setup.savedName, extractionStarted}, findings);
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/ChainRig.h"

namespace quenbry::test {

// What the window shows, as the operator reads it.
inline constexpr const char* kLoading = "INIファイル読み込み中．．．";
inline constexpr const char* kLoadFailed = "INIファイル読み込み失敗";
inline constexpr const char* kWriting = "サーバ設定ファイル作成中．．．";
inline constexpr const char* kWriteFailed = "サーバ設定ファイル作成失敗";
inline constexpr const char* kUploading = "サーバ設定ファイルアップロード中．．．";
inline constexpr const char* kUploadFailed = "サーバ設定ファイルアップロード失敗";
inline constexpr const char* kProcessing = "サーバ処理実行中．．．";
inline constexpr const char* kProcessFailed = "サーバ処理実行失敗";
inline constexpr const char* kDownloading = "ＣＳＶファイルダウンロード中．．．";
inline constexpr const char* kDownloadFailed = "ＣＳＶファイルダウンロード失敗";
inline constexpr const char* kOldCsvRemains = "旧ＣＳＶファイル削除失敗";
inline constexpr const char* kCsvInUse = "ＣＳＶファイル使用中";
inline constexpr const char* kYearMessage = "開始と終了は同じ年を設定して下さい。";

// SAVE_PATH/result.csv before every run: a failure must leave it as it was.
inline const std::string kEarlierCsv = "the earlier run's CSV, kept\r\n";

enum class Fault {
    None,
    CheckFails,
    NoIniFile,
    IniIsFolder,
    IniRandomBytes,
    IniTenMegabytes,
    IniKeyMissing,
    LogFlgOutOfRange,
    SaveFileTooLong,
    PasswordTooLong,
    WorkDirReadOnly,
    FtpNothingListening,
    FtpHostUnresolved,
    FtpWrongPassword,
    FtpStoreRefused,
    FtpFolderMissing,
    FolderMissingOldCsvInLoginFolder,
    DeleteRefusedOldCsvThere,
    DeleteRefusedNoOldCsv,
    DripInDownload,
    RemoteCsvMissing,
    DownloadCut,
    StallAtLogin,
    StallInTransfer,
    NoDataConnection,
    SavePathMissing,
    SavePathReadOnly,
    SavePathFull,
    RshNotFound,   // not on PATH (Linux), not beside the program (Windows)
    RshLoginRefused,
    ExtractionFails,
    LongExtractionTypedAndClosed,
    ShellCharacters,
    NoSpreadsheet,
    CsvHeldOpen,   // the spreadsheet holds the earlier CSV open, sharing no delete (Windows)
    ClosedAtEventPoint,
    ClosedAtCheckMessage,
    ClosedInUpload,     // the server holds the upload still (stopped) until the window closes
    ClosedInDownload,   // the same for the download
};

// How a row closes the window: its close box, or a click on 「終了」 (param of the Closed*In* rows).
inline constexpr const char* kByCloseBox = "close box";
inline constexpr const char* kByCmdEnd = "cmdEnd";

enum class Ending {
    Failed,      // a status text that says where; the earlier CSV in SAVE_PATH as it was
    Delivered,   // the new CSV in SAVE_PATH, opened in the spreadsheet, status cleared
    Closed,      // the window closed during the run; nothing after the close
};

enum FaultNeeds { NeedsNothing = 0, NeedsRsh = 1, NeedsMounts = 2 };

enum class Side { Linux, Windows };

struct FaultRow {
    std::string name;
    Fault fault;
    const char* status;      // the status line when the run is over
    Ending ending;
    int needs = NeedsNothing;   // FaultNeeds: the rsh service (root, port 514), mounts of its own
    std::string param = {};  // the key left out, the event point, or how the window is closed
};

// The rows one side has, in one order for both; a row a side cannot have is left out of it
// (docs/faults.md says which and why).
const std::vector<FaultRow>& FaultRows(Side side);

// The rig a row needs: the FTP server's faults, the extraction's, the CSV's size.
ChainOptions FaultChainOptions(const FaultRow& row, const std::string& password);

// Root's ~/.rhosts without the trust that the rsh service wrote, for the life of the object.
class WithoutRshTrust {
public:
    WithoutRshTrust();
    ~WithoutRshTrust();
    WithoutRshTrust(const WithoutRshTrust&) = delete;
    WithoutRshTrust& operator=(const WithoutRshTrust&) = delete;

private:
    std::filesystem::path file_;
    std::string saved_;
};

struct FaultSetup {
    std::string savedName = "result.csv";   // the name the CSV is delivered under
    std::string password;                   // FTP_PASSWORD as the program keeps it: shown nowhere
};

// Changes the working settings (with the side's own paths already in them) as the row's fault asks,
// and the server's files where the fault lies there. The password is the rig's FTP password.
FaultSetup ApplyFault(const FaultRow& row, const ChainRig& rig, ChainSettings& settings, const std::string& password);

// Writes Quenbry.ini from the settings, or what stands in its place for the row (none, a folder,
// random bytes, ten megabytes ahead of the entries).
void WriteFaultIni(const FaultRow& row, const ChainRig& rig, const ChainSettings& settings);

// The dialogue boxes a row's run shows: the check's message for a failing check, else none.
std::vector<std::string> ExpectedMessages(const FaultRow& row);

// A status text as the rows name it: while the extraction runs the line also shows its time
// ("サーバ処理実行中．．．　3秒"), and while a transfer runs how far it has come ("… 12.0 / 45.0 KB"),
// which a run closed there leaves; what follows the stage's text is dropped.
std::string StageOfStatus(const std::string& status);

// Whether the row closes the window while a transfer is held still.
bool ClosesInTransfer(const FaultRow& row);

// The lines of a console run's status output (quenbry-export's standard error), without the
// transfers' progress lines (a stage's text, a full-width blank, a size).
std::vector<std::string> StatusLines(const std::string& output);

// The words the rsh client gets for the settings of Fault::ShellCharacters, one each, unchanged.
const std::vector<std::string>& ShellCharactersRshWords();

// What a check found wrong, collected so that QtTest and GoogleTest can both report it.
class Findings {
public:
    void Expect(bool ok, const std::string& what);
    void ExpectEqual(const std::string& got, const std::string& expected, const std::string& what);
    bool empty() const { return lines_.empty(); }
    std::string text() const;   // one line per finding

private:
    std::vector<std::string> lines_;
};

struct RunLeft {
    std::string savedName;          // FaultSetup::savedName
    bool extractionStarted = false; // the extraction stand-in recorded its arguments
};

// What a run leaves on disk, whichever side ran it: SAVE_PATH (the earlier CSV kept on every
// failure, the new one delivered, nothing else beside them), the server's files where the run had
// to stop, the working folder (the settings and at most the request), the request unchanged by
// typing during the wait, and no trace of a shell running a settings value.
void CheckWhatTheRunLeft(const FaultRow& row, const ChainRig& rig, const RunLeft& left, Findings& findings);

// Where the password shows under dir: a file name, or the bytes of any file but Quenbry.ini.
std::vector<std::string> PasswordInFiles(const std::filesystem::path& dir, const std::string& password);

// The names in a folder; none when it cannot be read.
std::set<std::string> Listing(const std::filesystem::path& folder);
// The same without the run's lock file (.quenbry.lock), which stays in the working folder and in
// SAVE_PATH by design.
std::set<std::string> RunFiles(const std::filesystem::path& folder);
std::string Show(const std::set<std::string>& names);   // {a, b}
// Whether needle, which is not empty, occurs in haystack.
bool Contains(const std::string& haystack, const std::string& needle);

}  // namespace quenbry::test
