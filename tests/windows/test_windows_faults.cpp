// The fault table for the Windows build: the whole chain of one button press, RunCsvWorkflow over
// ChainStages and the Windows platform (WinInet, CreateProcess, rsh.exe, Excel's App Paths), run
// under Wine once per fault against the same real FTP server and rsh service on 127.0.0.1 as the
// Linux table (tests/faults/test_fault_table.cpp), with the same promise checked on every row: the
// status text that says where (or the check's message), the button on again, the earlier CSV in
// SAVE_PATH untouched after every failure and the new one delivered and opened on success, nothing
// left beside them, and the password nowhere. The window is chain_runner.exe's console stand-in,
// which logs everything the run shows; the rows that Windows cannot have are listed in
// docs/faults.md. Then the wait for the remote command itself, through rsh.exe.
//
// Needs the cross-built tree and a Wine prefix (bash scripts/test-windows.sh exports both):
//   QUENBRY_WINDOWS_BUILD_DIR  the Windows build folder (tests/windows_platform/chain/ in it)
//   QUENBRY_WINEPREFIX         a prefix made by scripts/wine-env.sh
//   QUENBRY_WINE_LOCPATH       its private locale folder (code page 932)
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/ChainRig.h"
#include "support/FtpServer.h"
#include "support/RshService.h"
#include "support/TempDir.h"

namespace quenbry {
namespace {

namespace fs = std::filesystem;
using test::ChainRig;
using test::Extraction;
using test::ReadBytes;
using test::RshService;
using test::WriteBytes;

const char* const kLoadFailed = "INIファイル読み込み失敗";
const char* const kLoading = "INIファイル読み込み中．．．";
const char* const kWriting = "サーバ設定ファイル作成中．．．";
const char* const kUploading = "サーバ設定ファイルアップロード中．．．";
const char* const kUploadFailed = "サーバ設定ファイルアップロード失敗";
const char* const kProcessing = "サーバ処理実行中．．．";
const char* const kProcessFailed = "サーバ処理実行失敗";
const char* const kDownloadFailed = "ＣＳＶファイルダウンロード失敗";
const char* const kOldCsvRemains = "旧ＣＳＶファイル削除失敗";
const char* const kYearMessage = "開始と終了は同じ年を設定して下さい。";

const std::string kPassword = "Pw-wine-faults-4Kd";
const std::string kEarlierCsv = "the earlier run's CSV, kept\r\n";
constexpr std::size_t kLargeCsvRows = 3000;
constexpr std::size_t kCutAfterBytes = 16384;
constexpr std::size_t kLongValueBytes = 300;
constexpr std::size_t kKeptValueBytes = 254;
// No run of the table comes near this; a run past it hangs, and the row says which.
constexpr int kHangSeconds = 120;
// Another developer's test may hold port 514 for a while; this suite waits its turn.
constexpr auto kPortWait = std::chrono::minutes(3);

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The path as a Windows program under Wine sees it, through drive Z:.
std::string WinPath(const fs::path& path) {
    std::string s = "Z:" + fs::absolute(path).string();
    for (char& c : s) {
        if (c == '/') c = '\\';
    }
    return s;
}

fs::path ChainDir() { return fs::path(Env("QUENBRY_WINDOWS_BUILD_DIR")) / "tests/windows_platform/chain"; }

struct Ran {
    int exitCode = -1;   // -1: killed at the hang limit or did not exit normally
    bool hung = false;
    std::string out;
    std::string err;
};

// `wine program args` in cwd with the private prefix's environment and no display; killed (this
// loader alone, by its pid) past the hang limit.
Ran RunWine(const fs::path& program, const std::vector<std::string>& args, const fs::path& cwd, const fs::path& scratch) {
    const std::string outFile = (scratch / "wine.out").string();
    const std::string errFile = (scratch / "wine.err").string();
    std::vector<std::string> argv{"wine", program.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    const std::string prefix = Env("QUENBRY_WINEPREFIX");
    const std::string locpath = Env("QUENBRY_WINE_LOCPATH");

    const pid_t child = fork();
    if (child == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || ::chdir(cwd.c_str()) != 0) _exit(126);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        setenv("WINEPREFIX", prefix.c_str(), 1);
        setenv("WINEARCH", "win64", 1);
        setenv("WINEDEBUG", "-all", 1);
        setenv("WINEDLLOVERRIDES", "winemenubuilder.exe=d;mscoree=;mshtml=", 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("LC_ALL");
        if (!locpath.empty()) {
            setenv("LOCPATH", locpath.c_str(), 1);
            setenv("LANG", "ja_JP.UTF-8", 1);
        }
        execvp(raw[0], raw.data());
        _exit(127);
    }
    Ran ran;
    if (child < 0) return ran;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kHangSeconds);
    int status = 0;
    for (;;) {
        const pid_t got = waitpid(child, &status, WNOHANG);
        if (got == child) break;
        if (got < 0 && errno != EINTR) return ran;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            waitpid(child, &status, 0);
            ran.hung = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!ran.hung && WIFEXITED(status)) ran.exitCode = WEXITSTATUS(status);
    ran.out = ReadBytes(outFile);
    ran.err = ReadBytes(errFile);
    return ran;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The lines of a log that start with `word `, without it.
std::vector<std::string> Entries(const std::vector<std::string>& log, const std::string& word) {
    std::vector<std::string> found;
    for (const std::string& line : log) {
        if (line == word) found.push_back("");
        if (line.rfind(word + " ", 0) == 0) found.push_back(line.substr(word.size() + 1));
    }
    return found;
}

std::set<std::string> Listing(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) names.insert(entry.path().filename().string());
    return names;
}

std::string Show(const std::set<std::string>& names) {
    std::string s;
    for (const auto& n : names) s += (s.empty() ? "" : ", ") + n;
    return "{" + s + "}";
}

bool Contains(const std::string& haystack, const std::string& needle) {
    return !needle.empty() && haystack.find(needle) != std::string::npos;
}

// Root's ~/.rhosts without the trust that the rsh service wrote, for one row.
class WithoutRshTrust {
public:
    WithoutRshTrust() : file_("/root/.rhosts"), saved_(ReadBytes(file_)) { WriteBytes(file_, ""); }
    ~WithoutRshTrust() { WriteBytes(file_, saved_); }

private:
    fs::path file_;
    std::string saved_;
};

// The suite's rsh service, started once when the Windows build and Wine are there.
class WineSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!Ready().empty()) return;
        const auto deadline = std::chrono::steady_clock::now() + kPortWait;
        while (geteuid() == 0 && RshService::PortInUse() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        rsh_ = std::make_unique<RshService>();
    }
    static void TearDownTestSuite() {
        rsh_.reset();
        // The prefix's wineserver would linger for seconds after the last run, with any rsh.exe
        // that a closed run left behind.
        if (Ready().empty()) {
            const std::string stop = "WINEPREFIX='" + Env("QUENBRY_WINEPREFIX") + "' wineserver -k >/dev/null 2>&1";
            if (std::system(stop.c_str()) != 0) std::cerr << "wineserver -k: no server was running\n";
        }
    }

    // Empty when the Windows build and the prefix are there; else why not.
    static std::string Ready() {
        if (Env("QUENBRY_WINDOWS_BUILD_DIR").empty() || Env("QUENBRY_WINEPREFIX").empty()) {
            return "QUENBRY_WINDOWS_BUILD_DIR and QUENBRY_WINEPREFIX are unset: the Windows tests run through "
                   "bash scripts/test-windows.sh";
        }
        return {};
    }

    // Skips or fails the test when something it needs is missing.
    void Need(bool rsh) {
        if (const std::string reason = Ready(); !reason.empty()) GTEST_SKIP() << reason;
        ASSERT_TRUE(fs::is_regular_file(ChainDir() / "chain_runner.exe")) << "not built: " << ChainDir();
        if (!rsh) return;
        if (!rsh_->skipReason().empty()) GTEST_SKIP() << rsh_->skipReason();
        ASSERT_TRUE(rsh_->running()) << rsh_->failure();
    }

    static std::unique_ptr<RshService> rsh_;
};

std::unique_ptr<RshService> WineSuite::rsh_;

// ---- the fault table ---------------------------------------------------------------------------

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
    FtpNothingListening,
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
    RshNotFound,
    RshLoginRefused,
    ExtractionFails,
    LongExtractionTypedAndClosed,
    ShellCharacters,
    NoSpreadsheet,
    ClosedAtEventPoint,
    ClosedAtCheckMessage,
};

enum class Ending {
    Failed,      // a status text that says where; the earlier CSV in SAVE_PATH as it was
    Delivered,   // the new CSV in SAVE_PATH, opened in the spreadsheet, status cleared
    Closed,      // the window closed during the run; nothing after the close
};

struct Row {
    std::string name;
    Fault fault;
    const char* status;
    Ending ending;
    bool rsh = false;        // reaches the remote command through the rsh service
    std::string param = {};  // the key left out, or the event point
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// The Linux table's rows that Windows has, in its order; docs/faults.md lists those left out.
std::vector<Row> Rows() {
    std::vector<Row> r = {
        {"success: the new CSV replaces the earlier one and opens", Fault::None, "", Ending::Delivered, true},
        {"check: differing years show the check's message, no status, nothing loaded", Fault::CheckFails, "",
         Ending::Failed},
        {"settings: no file ends the run at the load", Fault::NoIniFile, kLoadFailed, Ending::Failed},
        {"settings: a folder named Quenbry.ini counts as no file", Fault::IniIsFolder, kLoadFailed, Ending::Failed},
        {"settings: a file of random bytes fails the load", Fault::IniRandomBytes, kLoadFailed, Ending::Failed},
        {"settings: a 10 MB file loads and the run delivers", Fault::IniTenMegabytes, "", Ending::Delivered, true},
    };
    for (const char* key : {"FTP_SERVER", "FTP_USER", "FTP_PASSWORD", "FTP_DIRECTORY", "RSH_COMMAND", "SAVE_PATH",
                            "SAVE_FILE", "LOG_PATH", "LOG_FLG"}) {
        r.push_back({std::string("settings: ") + key + " missing fails the load", Fault::IniKeyMissing, kLoadFailed,
                     Ending::Failed, false, key});
    }
    const std::vector<Row> rest = {
        {"settings: LOG_FLG 32768, beyond 16 bits, fails the load", Fault::LogFlgOutOfRange, kLoadFailed,
         Ending::Failed},
        {"settings: a 300-byte SAVE_FILE is cut to 254 bytes and delivered under that name", Fault::SaveFileTooLong,
         "", Ending::Delivered, true},
        {"settings: a 300-byte FTP_PASSWORD is cut to 254 bytes and the login fails at the upload",
         Fault::PasswordTooLong, kUploadFailed, Ending::Failed},
        {"ftp: nothing listening fails the upload", Fault::FtpNothingListening, kUploadFailed, Ending::Failed},
        {"ftp: a wrong password fails the upload", Fault::FtpWrongPassword, kUploadFailed, Ending::Failed},
        {"ftp: a refused store (550) fails the upload", Fault::FtpStoreRefused, kUploadFailed, Ending::Failed},
        {"ftp: a missing server folder stops the run before the extraction: no proof of no older CSV",
         Fault::FtpFolderMissing, kOldCsvRemains, Ending::Failed},
        {"ftp: a missing server folder deletes nothing in the login folder", Fault::FolderMissingOldCsvInLoginFolder,
         kOldCsvRemains, Ending::Failed},
        {"ftp: a refused delete of the older server CSV stops the run before a failing extraction",
         Fault::DeleteRefusedOldCsvThere, kOldCsvRemains, Ending::Failed},
        {"ftp: a refused delete with no older server CSV lets the run go on", Fault::DeleteRefusedNoOldCsv, "",
         Ending::Delivered, true},
        {"ftp: a server dripping a byte every 0.4 s fails the download at the stall limit", Fault::DripInDownload,
         kDownloadFailed, Ending::Failed, true},
        {"ftp: no CSV on the server fails the download", Fault::RemoteCsvMissing, kDownloadFailed, Ending::Failed,
         true},
        {"ftp: the connection cut in the middle of the download fails it", Fault::DownloadCut, kDownloadFailed,
         Ending::Failed, true},
        {"ftp: a server stalled at the login times out the upload", Fault::StallAtLogin, kUploadFailed,
         Ending::Failed},
        {"ftp: a server stalled in the middle of the download times it out", Fault::StallInTransfer, kDownloadFailed,
         Ending::Failed, true},
        {"ftp: a server that never opens the data connection times out the upload", Fault::NoDataConnection,
         kUploadFailed, Ending::Failed},
        {"ftp: a missing SAVE_PATH fails the download and is not created", Fault::SavePathMissing, kDownloadFailed,
         Ending::Failed, true},
        {"remote: no rsh.exe beside the program ends the run at the server stage", Fault::RshNotFound,
         kProcessFailed, Ending::Failed},
        {"remote: a host refusing the login leaves the older server CSV undelivered", Fault::RshLoginRefused,
         kDownloadFailed, Ending::Failed, true},
        {"remote: a failing extraction leaves the older server CSV undelivered", Fault::ExtractionFails,
         kDownloadFailed, Ending::Failed, true},
        {"remote: typing during a long extraction, then closing, ends without a download",
         Fault::LongExtractionTypedAndClosed, kProcessing, Ending::Closed, true},
        {"remote: settings values reach rsh as words, no shell between", Fault::ShellCharacters, kDownloadFailed,
         Ending::Failed},
        {"viewer: no spreadsheet program: the CSV is delivered, nothing opens", Fault::NoSpreadsheet, "",
         Ending::Delivered, true},
        {"closed at event point 1: nothing loaded", Fault::ClosedAtEventPoint, "", Ending::Closed, false, "1"},
        {"closed at event point 2: no request file", Fault::ClosedAtEventPoint, kLoading, Ending::Closed, false, "2"},
        {"closed at event point 3: no upload", Fault::ClosedAtEventPoint, kWriting, Ending::Closed, false, "3"},
        {"closed at event point 4: no remote command", Fault::ClosedAtEventPoint, kUploading, Ending::Closed, false,
         "4"},
        {"closed at event point 5: no download", Fault::ClosedAtEventPoint, kProcessing, Ending::Closed, true, "5"},
        {"closed while the check's message is open", Fault::ClosedAtCheckMessage, "", Ending::Closed},
    };
    r.insert(r.end(), rest.begin(), rest.end());
    return r;
}

std::string RowName(const ::testing::TestParamInfo<Row>& info) {
    std::string name = std::to_string(info.index) + "_";
    bool gap = false;
    for (const char c : info.param.name) {
        const bool word = std::isalnum(static_cast<unsigned char>(c)) != 0;
        if (word && gap && name.back() != '_') name += '_';
        if (word) name += c;
        gap = !word;
    }
    return name;
}

class WindowsFaultTable : public WineSuite, public ::testing::WithParamInterface<Row> {};

TEST_P(WindowsFaultTable, KeepsTheOperatorsPromise) {
    const Row& row = GetParam();
    Need(row.rsh);
    if (IsSkipped() || HasFatalFailure()) return;

    test::ChainOptions options;
    options.ftp.password = kPassword;
    switch (row.fault) {
        case Fault::PasswordTooLong: options.ftp.password = std::string(kLongValueBytes, 'p'); break;
        case Fault::FtpStoreRefused: options.ftp.refuseStore = true; break;
        case Fault::RemoteCsvMissing: options.extraction = Extraction::WritesNothing; break;
        case Fault::DeleteRefusedOldCsvThere:
            options.ftp.refuseDelete = true;
            options.extraction = Extraction::Fails;
            break;
        case Fault::DeleteRefusedNoOldCsv: options.ftp.refuseDelete = true; break;
        case Fault::DripInDownload: options.ftp.drip = "RETR"; break;
        case Fault::ExtractionFails: options.extraction = Extraction::Fails; break;
        case Fault::LongExtractionTypedAndClosed: options.extraction = Extraction::WaitsForGo; break;
        case Fault::StallAtLogin: options.ftp.stallLogin = true; break;
        case Fault::NoDataConnection: options.ftp.noDataConnection = true; break;
        case Fault::DownloadCut:
            options.csvRows = kLargeCsvRows;
            options.ftp.killAfterBytes = kCutAfterBytes;
            break;
        case Fault::StallInTransfer:
            options.csvRows = kLargeCsvRows;
            options.ftp.stallAfterBytes = kCutAfterBytes;
            break;
        default: break;
    }
    ChainRig rig(options);

    // Paths the program reads are Windows paths; RSH_COMMAND runs on the (Linux) server.
    test::ChainSettings settings = rig.Settings();
    settings.Set("SAVE_DIRECTORY", "SAVE_PATH", WinPath(rig.savePath()));
    settings.Set("LOG_DATA", "LOG_PATH", WinPath(rig.dir()));
    std::string savedName = "result.csv";
    std::unique_ptr<WithoutRshTrust> noTrust;
    switch (row.fault) {
        case Fault::IniKeyMissing: settings.Remove(row.param); break;
        case Fault::LogFlgOutOfRange: settings.Set("LOG_DATA", "LOG_FLG", "32768"); break;
        case Fault::SaveFileTooLong:
            settings.Set("SAVE_DIRECTORY", "SAVE_FILE", std::string(kLongValueBytes - 4, 'r') + ".csv");
            savedName = std::string(kKeptValueBytes, 'r');
            break;
        case Fault::PasswordTooLong: settings.Set("FTP_CONFIG", "FTP_PASSWORD", options.ftp.password); break;
        case Fault::FtpNothingListening:
            settings.Set("FTP_CONFIG", "FTP_PORT", std::to_string(test::UnusedLocalPort()));
            break;
        case Fault::FtpWrongPassword: settings.Set("FTP_CONFIG", "FTP_PASSWORD", kPassword + "-wrong"); break;
        case Fault::FtpFolderMissing: settings.Set("FTP_CONFIG", "FTP_DIRECTORY", "/missing"); break;
        case Fault::FolderMissingOldCsvInLoginFolder:
            settings.Set("FTP_CONFIG", "FTP_DIRECTORY", "/missing");
            WriteBytes(rig.ftpRoot() / "result.csv", ChainRig::OlderServerCsv());
            break;
        case Fault::DeleteRefusedNoOldCsv: fs::remove(rig.serverFolder() / "result.csv"); break;
        case Fault::ShellCharacters:
            settings.Set("RSH_CONFIG", "RSH_COMMAND",
                         "extract;touch${IFS}MARK1 $(touch MARK2) `touch MARK3` >MARK4 * | touch MARK5");
            break;
        case Fault::RshLoginRefused: noTrust = std::make_unique<WithoutRshTrust>(); break;
        default: break;
    }
    const std::string password = settings.Get("FTP_PASSWORD").substr(0, kKeptValueBytes);

    switch (row.fault) {
        case Fault::NoIniFile: break;
        case Fault::IniIsFolder: fs::create_directories(rig.work() / "Quenbry.ini"); break;
        case Fault::IniRandomBytes: {
            std::mt19937 random(9);
            std::string bytes(4096, '\0');
            for (char& c : bytes) c = static_cast<char>(random() & 0xff);
            rig.WriteIni(bytes);
            break;
        }
        case Fault::IniTenMegabytes: {
            std::string bytes = "[PADDING]\r\n";
            for (int i = 0; bytes.size() < 10 * 1024 * 1024; ++i) {
                bytes += "KEY" + std::to_string(i) + "=" + std::string(90, 'x') + "\r\n";
            }
            rig.WriteIni(bytes + settings.IniText());
            break;
        }
        default: rig.WriteIni(settings.IniText()); break;
    }
    if (row.fault == Fault::SavePathMissing) {
        fs::remove_all(rig.savePath());
    } else {
        WriteBytes(rig.savePath() / "result.csv", kEarlierCsv);
    }

    // The program's folder: the build's (rsh.exe beside it), or a copy without rsh.exe, or with a
    // recording stand-in in its place. The spreadsheet stand-in records beside itself.
    fs::path program = ChainDir() / "chain_runner.exe";
    const fs::path rshRecord = rig.dir() / "runner" / "rsh.exe.called.txt";
    if (row.fault == Fault::RshNotFound || row.fault == Fault::ShellCharacters) {
        fs::create_directories(rig.dir() / "runner");
        fs::copy_file(program, rig.dir() / "runner" / "chain_runner.exe");
        program = rig.dir() / "runner" / "chain_runner.exe";
        if (row.fault == Fault::ShellCharacters) {
            fs::copy_file(ChainDir() / "quenbry_excel_standin.exe", rig.dir() / "runner" / "rsh.exe");
        }
    }
    const fs::path excel = rig.office() / "EXCEL.EXE";
    const fs::path excelRecord = rig.office() / "EXCEL.EXE.called.txt";
    fs::create_directories(rig.office());
    fs::copy_file(ChainDir() / "quenbry_excel_standin.exe", excel);
    const bool opens = row.ending == Ending::Delivered && row.fault != Fault::NoSpreadsheet;

    std::vector<std::string> args{"--log", WinPath(rig.dir() / "runner.log"), "--ftp-limit", "1"};
    if (row.fault == Fault::NoSpreadsheet) {
        args.push_back("--no-excel");
    } else {
        args.insert(args.end(), {"--excel", WinPath(excel)});
    }
    if (row.fault == Fault::CheckFails || row.fault == Fault::ClosedAtCheckMessage) {
        args.insert(args.end(), {"--end", "20250305093015"});
    }
    if (row.fault == Fault::ClosedAtCheckMessage) args.push_back("--close-at-check");
    if (row.fault == Fault::ClosedAtEventPoint) args.insert(args.end(), {"--close-at", row.param});
    if (row.fault == Fault::LongExtractionTypedAndClosed) {
        args.insert(args.end(), {"--close-in-wait-when", WinPath(rig.record() / "started")});
    }
    args.push_back("run");

    const auto began = std::chrono::steady_clock::now();
    const Ran ran = RunWine(program, args, rig.work(), rig.dir());
    std::cout << "the run took "
              << std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count() << " s\n";
    noTrust.reset();
    if (row.fault == Fault::LongExtractionTypedAndClosed) WriteBytes(rig.record() / "go", "");
    const bool extractionStarted = fs::exists(rig.record() / "args");
    if (extractionStarted) {
        EXPECT_TRUE(test::AwaitFile(rig.record() / "done", 40)) << "the extraction never ended";
    }

    // Where the run ended.
    const std::string logText = ReadBytes(rig.dir() / "runner.log");
    const std::vector<std::string> log = Lines(logText);
    ASSERT_FALSE(ran.hung) << "the run hangs: " << row.name << "\n" << logText;
    ASSERT_EQ(ran.exitCode, 0) << ran.err << logText;
    const std::vector<std::string> ends = Entries(log, "end");
    ASSERT_EQ(ends.size(), 1u) << logText;
    const std::vector<std::string> statuses = Entries(log, "status");
    EXPECT_EQ(statuses.empty() ? std::string() : statuses.back(), row.status) << logText;
    if (row.fault == Fault::CheckFails || row.fault == Fault::ClosedAtCheckMessage) {
        EXPECT_EQ(Entries(log, "message"), std::vector<std::string>{kYearMessage});
    } else {
        EXPECT_EQ(Entries(log, "message"), std::vector<std::string>{});
    }
    if (row.ending == Ending::Closed) {
        EXPECT_NE(ends[0].find(" closing=1"), std::string::npos) << logText;
        // Nothing is shown once the window is closing.
        bool closed = false;
        for (const std::string& line : log) {
            if (line == "closed") closed = true;
            if (closed) {
                EXPECT_NE(line.rfind("status", 0), 0u) << "after the close: " << line;
            }
        }
        EXPECT_TRUE(closed);
    } else {
        EXPECT_NE(ends[0].find(" button=on closing=0"), std::string::npos) << logText;
    }
    if (row.fault == Fault::LongExtractionTypedAndClosed) {
        EXPECT_EQ(Entries(log, "typed").size(), 1u) << "the fields took no input during the extraction";
        EXPECT_EQ(Entries(log, "wait").size(), 1u);
        EXPECT_EQ(ReadBytes(rig.work() / "Quenbry.dat"), ChainRig::Request());
        EXPECT_EQ(ReadBytes(rig.serverFolder() / "Quenbry.dat"), ChainRig::Request());
    }

    // SAVE_PATH: the earlier CSV survives every failure, nothing partial or temporary beside it.
    if (row.fault == Fault::SavePathMissing) {
        EXPECT_FALSE(fs::exists(rig.savePath())) << "SAVE_PATH was created";
    } else if (row.ending == Ending::Delivered) {
        EXPECT_EQ(Show(Listing(rig.savePath())), Show({"result.csv", savedName}));
        EXPECT_TRUE(ReadBytes(rig.savePath() / savedName) == rig.Csv()) << "the CSV delivered differs";
        if (savedName != "result.csv") {
            EXPECT_EQ(ReadBytes(rig.savePath() / "result.csv"), kEarlierCsv);
        }
    } else {
        EXPECT_EQ(Show(Listing(rig.savePath())), Show({"result.csv"}));
        EXPECT_EQ(ReadBytes(rig.savePath() / "result.csv"), kEarlierCsv);
    }
    if (row.fault == Fault::ClosedAtEventPoint) {
        EXPECT_EQ(extractionStarted, row.param == "5");
    }
    if (row.fault == Fault::ExtractionFails || row.fault == Fault::RemoteCsvMissing) {
        EXPECT_EQ(ReadBytes(rig.record() / "old-csv"), "absent\n");
    }
    const std::vector<std::string> started = Entries(log, "started");
    if (row.status == std::string(kOldCsvRemains)) {
        EXPECT_FALSE(extractionStarted) << "the extraction ran";
        EXPECT_TRUE(started.empty()) << "rsh was started";
        if (row.fault != Fault::FtpFolderMissing) {
            const fs::path kept = row.fault == Fault::DeleteRefusedOldCsvThere ? rig.serverFolder() / "result.csv"
                                                                               : rig.ftpRoot() / "result.csv";
            EXPECT_EQ(ReadBytes(kept), ChainRig::OlderServerCsv());
        }
    }
    if (row.fault == Fault::RshNotFound) {
        EXPECT_EQ(started, std::vector<std::string>{"-1"});
    }
    if (row.rsh && row.ending != Ending::Closed) {
        ASSERT_EQ(started.size(), 1u) << logText;
        EXPECT_NE(started[0], "-1");
        // Refused, the login runs nothing on the server.
        EXPECT_EQ(extractionStarted, row.fault != Fault::RshLoginRefused) << "rsh.exe and the extraction";
    }

    // The working directory holds the settings file and at most the request, nothing else.
    std::set<std::string> work = Listing(rig.work());
    work.erase("Quenbry.ini");
    work.erase("Quenbry.dat");
    EXPECT_TRUE(work.empty()) << "left in the working directory: " << Show(work);
    if (row.fault == Fault::CheckFails || row.fault == Fault::ClosedAtCheckMessage) {
        EXPECT_FALSE(fs::exists(rig.work() / "Quenbry.dat"));
    }

    // The spreadsheet on delivery, with the CSV's full path as its one argument.
    std::string records;
    if (opens) {
        ASSERT_TRUE(test::AwaitFile(excelRecord, 20)) << "the spreadsheet program never ran";
        records += ReadBytes(excelRecord);
        std::vector<std::string> arguments;
        for (const std::string& line : Lines(ReadBytes(excelRecord))) {
            if (line.rfind("A:", 0) == 0) arguments.push_back(line.substr(2));
        }
        EXPECT_EQ(arguments, std::vector<std::string>{WinPath(rig.savePath() / savedName)});
    } else {
        EXPECT_FALSE(fs::exists(excelRecord)) << "the spreadsheet program ran";
    }
    if (row.fault == Fault::ShellCharacters) {
        ASSERT_TRUE(test::AwaitFile(rshRecord, 20)) << "the rsh stand-in never ran";
        records += ReadBytes(rshRecord);
        std::vector<std::string> words;
        for (const std::string& line : Lines(ReadBytes(rshRecord))) {
            if (line.rfind("A:", 0) == 0) words.push_back(line.substr(2));
        }
        EXPECT_EQ(words, (std::vector<std::string>{"127.0.0.1", "-l", "root", "extract;touch${IFS}MARK1", "$(touch",
                                                   "MARK2)", "`touch", "MARK3`", ">MARK4", "*", "|", "touch", "MARK5",
                                                   "result.csv", "/data", "Quenbry.dat"}));
        for (const auto& entry : fs::recursive_directory_iterator(rig.dir())) {
            EXPECT_NE(entry.path().filename().string().rfind("MARK", 0), 0u) << "a shell ran the settings value";
        }
    }

    // The password: in no status, message or line of the log, nothing Wine printed, no file or
    // file name of the run, no command line of a program the run started.
    std::set<std::string> leaks;
    if (Contains(logText, password)) leaks.insert("the log");
    if (Contains(ran.out + ran.err, password)) leaks.insert("Wine's output");
    if (Contains(records, password)) leaks.insert("a started program's command line");
    for (const auto& entry : fs::recursive_directory_iterator(rig.dir())) {
        if (Contains(entry.path().filename().string(), password)) leaks.insert("a file name");
        if (entry.is_regular_file() && entry.path().filename() != "Quenbry.ini" &&
            Contains(ReadBytes(entry.path()), password)) {
            leaks.insert(entry.path().string());
        }
    }
    EXPECT_EQ(Show(leaks), "{}") << "the password leaked";
    if (HasFailure()) std::cerr << "runner log:\n" << logText << "wine stderr:\n" << ran.err;
}

INSTANTIATE_TEST_SUITE_P(Wine, WindowsFaultTable, ::testing::ValuesIn(Rows()), RowName);

// ---- the wait for the remote command -----------------------------------------------------------

struct WaitRow {
    const char* name;
    double commandSeconds;   // how long the remote command sleeps before it marks its end
    int closeAfterMs;        // -1: the window stays open
    int settleMs;            // the wait begins this long after the start
    bool endedAtReturn;      // rsh.exe had ended when the wait returned
};

void PrintTo(const WaitRow& row, std::ostream* os) { *os << row.name; }

const WaitRow WaitRows[] = {
    {"ReturnsOnceRshExeHasEndedAfterTheRemoteCommand", 3, -1, 0, true},
    {"ReturnsAtOnceWhenTheWindowClosesAndLeavesRshExeRunning", 4, 500, 0, false},
    {"CommandThatEndsAtOnceReturnsAtOnce", 0, -1, 0, true},
    {"CommandThatHasEndedBeforeTheWaitBeginsReturnsAtOnce", 0, -1, 2000, true},
};

class WindowsRemoteWait : public WineSuite, public ::testing::WithParamInterface<WaitRow> {};

// StartProcess and WaitForExit of the Windows platform on rsh.exe against the rsh service, over a
// message-loop wait: it returns when rsh.exe ends or the window closes, never before; it sleeps
// meanwhile; it never ends the command.
TEST_P(WindowsRemoteWait, WaitsForRshExe) {
    const WaitRow& row = GetParam();
    Need(true);
    if (IsSkipped() || HasFatalFailure()) return;
    test::TempDir dir("wine-wait");
    const fs::path done = dir / "done";
    char sleep[32];
    std::snprintf(sleep, sizeof sleep, "%.1f", row.commandSeconds);
    const std::string command = "sleep " + std::string(sleep) + "; touch " + done.string();
    std::vector<std::string> args{"--log", WinPath(dir / "runner.log")};
    if (row.closeAfterMs >= 0) args.insert(args.end(), {"--close-after-ms", std::to_string(row.closeAfterMs)});
    if (row.settleMs > 0) args.insert(args.end(), {"--settle-ms", std::to_string(row.settleMs)});
    args.insert(args.end(), {"wait", "rsh", RshService::Host, "-l", RshService::User, command});

    const Ran ran = RunWine(ChainDir() / "chain_runner.exe", args, dir.path(), dir.path());
    const bool doneAtReturn = fs::exists(done);
    const std::string logText = ReadBytes(dir / "runner.log");
    ASSERT_FALSE(ran.hung) << logText;
    ASSERT_EQ(ran.exitCode, 0) << ran.err << logText;
    const std::vector<std::string> log = Lines(logText);
    const std::vector<std::string> started = Entries(log, "started");
    ASSERT_EQ(started.size(), 1u) << logText;
    ASSERT_NE(started[0], "-1") << "rsh.exe did not start";
    const std::vector<std::string> waits = Entries(log, "wait");
    ASSERT_EQ(waits.size(), 1u) << logText;
    double wall = -1;
    double cpu = -1;
    char ended[8] = "";
    ASSERT_EQ(std::sscanf(waits[0].c_str(), "wall=%lf cpu=%lf ended=%7s", &wall, &cpu, ended), 3) << waits[0];
    std::cout << "wait " << waits[0] << " (" << (wall > 0 ? 100.0 * cpu / wall : 0.0) << " % CPU)\n";

    EXPECT_EQ(std::string(ended), row.endedAtReturn ? "yes" : "no");
    if (row.endedAtReturn) {
        EXPECT_TRUE(doneAtReturn) << "the wait returned before the remote command had ended";
    } else {
        EXPECT_FALSE(doneAtReturn) << "the wait outlasted the window's close";
        EXPECT_TRUE(test::AwaitFile(done, 30)) << "the remote command was ended with the window";
    }
    // A wait that polls instead of sleeping spends a whole core's share of the time; a sleeping one
    // next to nothing.
    if (row.commandSeconds >= 1 && row.endedAtReturn) {
        EXPECT_LT(cpu, 0.1 * wall) << "the wait does not sleep";
    }
}

INSTANTIATE_TEST_SUITE_P(Wine, WindowsRemoteWait, ::testing::ValuesIn(WaitRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quenbry
