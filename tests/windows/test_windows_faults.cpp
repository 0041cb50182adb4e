// The fault table for the Windows build: the whole chain of one button press, RunCsvWorkflow over
// ChainStages and the Windows platform (WinInet, CreateProcess, rsh.exe, Excel's App Paths), run
// under Wine once per fault against the same real FTP server and rsh service on 127.0.0.1 as the
// Linux table (tests/faults/test_fault_table.cpp), with its rows and the same promise checked on
// every row (tests/support/FaultRows.h): the status text that says where (or the check's message),
// the button on again, the earlier CSV in SAVE_PATH untouched after every failure and the new one
// delivered and opened on success, nothing left beside them, and the password nowhere. The window is chain_runner.exe's console stand-in,
// which logs everything the run shows; the rows that Windows cannot have are listed in
// docs/faults.md. Then the wait for the remote command itself, through rsh.exe.
//
// Needs the cross-built tree and a Wine prefix (bash scripts/test-windows.sh exports both):
//   QUENBRY_WINDOWS_BUILD_DIR  the Windows build folder (tests/windows_platform/chain/ in it)
//   QUENBRY_WINEPREFIX         a prefix made by scripts/wine-env.sh
//   QUENBRY_WINE_LOCPATH       its private locale folder (code page 932)
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/ChainRig.h"
#include "support/FaultRows.h"
#include "support/FtpServer.h"
#include "support/RshService.h"
#include "support/ServerNameRows.h"
#include "support/TempDir.h"
#include "support/VsftpdServer.h"
#include "windows/WineRshSuite.h"
#include "windows/WineRun.h"

namespace quenbry::test {
// GoogleTest finds it beside FaultRow and names the row by it in its messages.
void PrintTo(const FaultRow& row, std::ostream* os) { *os << row.name; }
}  // namespace quenbry::test

namespace quenbry {
namespace {

namespace fs = std::filesystem;
using test::ChainRig;
using test::Contains;
using test::Ending;
using test::Fault;
using test::FaultRow;
using test::kOldCsvRemains;
using test::Lines;
using test::ReadBytes;
using test::RshService;
using test::Show;
using test::WriteBytes;
using test::wine::Ran;
using test::wine::WinPath;

const std::string kPassword = "Pw-wine-faults-4Kd";
// No run of the table comes near this; a run past it hangs, and the row says which.
constexpr auto kHangLimit = std::chrono::seconds(120);
// Every FTP limit (seconds) of the rows that close during a transfer: far beyond the hang limit.
constexpr const char* kHeldTransferLimit = "600";

fs::path ChainDir() { return test::wine::BuildDir() / "tests/windows_platform/chain"; }

// The lines of a log that start with `word `, without it.
std::vector<std::string> Entries(const std::vector<std::string>& log, const std::string& word) {
    std::vector<std::string> found;
    for (const std::string& line : log) {
        if (line == word) found.push_back("");
        if (line.rfind(word + " ", 0) == 0) found.push_back(line.substr(word.size() + 1));
    }
    return found;
}

// chain_runner.exe registers its Excel stand-in in the shared prefix, or removes every such entry.
class WineSuite : public test::wine::RshSuite {
protected:
    static void SetUpTestSuite() { SetUpSuite(test::wine::Excel::Registered); }
    void Need(bool rsh) { RshSuite::Need(ChainDir() / "chain_runner.exe", rsh); }
};

// ---- the fault table ---------------------------------------------------------------------------

std::string RowName(const ::testing::TestParamInfo<FaultRow>& info) {
    return test::RowTestName(info.index, info.param.name);
}

// The arguments a recording stand-in was started with ("A:" lines of its record).
std::vector<std::string> RecordedArguments(const fs::path& record) {
    std::vector<std::string> arguments;
    for (const std::string& line : Lines(ReadBytes(record))) {
        if (line.rfind("A:", 0) == 0) arguments.push_back(line.substr(2));
    }
    return arguments;
}

class WindowsFaultTable : public WineSuite, public ::testing::WithParamInterface<FaultRow> {};

TEST_P(WindowsFaultTable, KeepsTheOperatorsPromise) {
    const FaultRow& row = GetParam();
    Need((row.needs & test::NeedsRsh) != 0);
    if (IsSkipped() || HasFatalFailure()) return;

    ChainRig rig(test::FaultChainOptions(row, kPassword));
    // Paths the program reads are Windows paths; RSH_COMMAND runs on the (Linux) server.
    test::ChainSettings settings = rig.Settings();
    settings.Set("SAVE_DIRECTORY", "SAVE_PATH", WinPath(rig.savePath()));
    settings.Set("LOG_DATA", "LOG_PATH", WinPath(rig.dir()));
    const test::FaultSetup setup = test::ApplyFault(row, rig, settings, kPassword);
    const std::string& savedName = setup.savedName;
    const std::string& password = setup.password;
    test::WriteFaultIni(row, rig, settings);
    std::unique_ptr<test::WithoutRshTrust> noTrust;
    if (row.fault == Fault::RshLoginRefused) noTrust = std::make_unique<test::WithoutRshTrust>();
    if (row.fault == Fault::SavePathMissing) {
        fs::remove_all(rig.savePath());
    } else {
        WriteBytes(rig.savePath() / "result.csv", test::kEarlierCsv);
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

    // A transfer held still outlasts the hang limit unless the close ends it.
    const std::string ftpLimit = test::ClosesInTransfer(row) ? kHeldTransferLimit : "1";
    std::vector<std::string> args{"--log", WinPath(rig.dir() / "runner.log"), "--ftp-limit", ftpLimit};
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
    const fs::path closeNow = rig.dir() / "close-now";
    if (test::ClosesInTransfer(row)) args.insert(args.end(), {"--close-in-transfer-when", WinPath(closeNow)});
    args.push_back("run");

    // A spreadsheet that has the earlier CSV open: read and write shared, deletion not, as Excel does.
    std::thread holder;
    const fs::path held = rig.dir() / "held", release = rig.dir() / "release";
    if (row.fault == Fault::CsvHeldOpen) {
        const fs::path exe = test::wine::BuildDir() / "tests" / "windows_platform" / "quenbry_holder.exe";
        ASSERT_TRUE(fs::is_regular_file(exe)) << "not built: " << exe;
        holder = std::thread([exe, file = rig.savePath() / "result.csv", held, release] {
            test::wine::Run({"wine", exe.string(), WinPath(file), WinPath(held), WinPath(release)},
                            {.wine = true, .limit = std::chrono::seconds(90)});
        });
        if (!test::AwaitFile(held, 30)) {
            WriteBytes(release, "");
            holder.join();
            FAIL() << "the holder never opened the earlier CSV";
        }
    }

    // The close comes once the server holds the transfer still.
    std::atomic<bool> runOver{false};
    bool closedInTransfer = false;
    std::thread closer;
    if (test::ClosesInTransfer(row)) {
        closer = std::thread([&] {
            while (!runOver && !rig.ftp().Paused()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (runOver) return;
            closedInTransfer = true;
            WriteBytes(closeNow, "");
        });
    }

    const auto began = std::chrono::steady_clock::now();
    const Ran ran = test::wine::RunUnderWine(program, args, {.cwd = rig.work(), .limit = kHangLimit});
    runOver = true;
    if (closer.joinable()) closer.join();
    if (holder.joinable()) {
        WriteBytes(release, "");
        holder.join();
        fs::remove(held);
        fs::remove(release);
    }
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
    EXPECT_EQ(statuses.empty() ? std::string() : test::StageOfStatus(statuses.back()), row.status) << logText;
    EXPECT_EQ(Entries(log, "message"), test::ExpectedMessages(row));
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
    if (test::ClosesInTransfer(row)) {
        EXPECT_TRUE(closedInTransfer) << "the server never held the transfer still";
        EXPECT_TRUE(rig.ftp().Paused()) << "the server went on: the transfer was not held still to the end";
    }
    if (row.fault == Fault::LongExtractionTypedAndClosed) {
        EXPECT_EQ(Entries(log, "typed").size(), 1u) << "the fields took no input during the extraction";
        EXPECT_EQ(Entries(log, "wait").size(), 1u);
    }

    // What the run left on disk: SAVE_PATH, the server's files, the working directory.
    test::Findings findings;
    test::CheckWhatTheRunLeft(row, rig, {savedName, extractionStarted}, findings);
    EXPECT_TRUE(findings.empty()) << findings.text();

    const std::vector<std::string> started = Entries(log, "started");
    if (row.status == std::string(kOldCsvRemains)) {
        EXPECT_TRUE(started.empty()) << "rsh was started";
    }
    if (row.fault == Fault::RshNotFound) {
        EXPECT_EQ(started, std::vector<std::string>{"-1"});
    }
    if ((row.needs & test::NeedsRsh) != 0 && row.ending != Ending::Closed) {
        ASSERT_EQ(started.size(), 1u) << logText;
        EXPECT_NE(started[0], "-1");
        // Refused, the login runs nothing on the server.
        EXPECT_EQ(extractionStarted, row.fault != Fault::RshLoginRefused) << "rsh.exe and the extraction";
    }

    // The spreadsheet on delivery, with the CSV's full path as its one argument.
    std::string records;
    if (opens) {
        ASSERT_TRUE(test::AwaitFile(excelRecord, 20)) << "the spreadsheet program never ran";
        records += ReadBytes(excelRecord);
        EXPECT_EQ(RecordedArguments(excelRecord), std::vector<std::string>{WinPath(rig.savePath() / savedName)});
    } else {
        EXPECT_FALSE(fs::exists(excelRecord)) << "the spreadsheet program ran";
    }
    if (row.fault == Fault::ShellCharacters) {
        ASSERT_TRUE(test::AwaitFile(rshRecord, 20)) << "the rsh stand-in never ran";
        records += ReadBytes(rshRecord);
        EXPECT_EQ(RecordedArguments(rshRecord), test::ShellCharactersRshWords());
    }

    // The password: in no status, message or line of the log, nothing Wine printed, no file or
    // file name of the run, no command line of a program the run started.
    std::set<std::string> leaks;
    if (Contains(logText, password)) leaks.insert("the log");
    if (Contains(ran.out + ran.err, password)) leaks.insert("Wine's output");
    if (Contains(records, password)) leaks.insert("a started program's command line");
    for (const std::string& place : test::PasswordInFiles(rig.dir(), password)) leaks.insert(place);
    EXPECT_EQ(Show(leaks), "{}") << "the password leaked";
    if (HasFailure()) std::cerr << "runner log:\n" << logText << "wine stderr:\n" << ran.err;
}

INSTANTIATE_TEST_SUITE_P(Wine, WindowsFaultTable, ::testing::ValuesIn(test::FaultRows(test::Side::Windows)), RowName);

// ---- Japanese names through the whole chain ----------------------------------------------------

// The rows of tests/support/ServerNameRows.h, as on Linux: the settings file in each text encoding,
// the names on the server (vsftpd, or pyftpdlib for a Japanese login) in the server's bytes through
// WinInet and rsh.exe, the CSV under its Japanese name in a Japanese SAVE_PATH, opened; where
// WinInet cannot carry the names, nothing sent.
class WindowsServerNames : public WineSuite, public ::testing::WithParamInterface<test::ServerNameRow> {};

TEST_P(WindowsServerNames, LandTheCsvWithTheServersBytesOnTheWire) {
    const test::ServerNameRow& row = GetParam();
    Need(true);
    if (IsSkipped() || HasFatalFailure()) return;
    if (row.vsftpd && !test::VsftpdServer::Available()) GTEST_SKIP() << "vsftpd needs root";

    ChainRig rig(test::ServerNameChainOptions(row));
    test::ChainSettings settings = rig.Settings();
    settings.Set("LOG_DATA", "LOG_PATH", WinPath(rig.dir()));
    const test::ServerNames names = test::PrepareServerNames(row, rig, settings, WinPath);
    test::WriteServerNameIni(row, rig, settings);
    const fs::path excel = rig.office() / "EXCEL.EXE";
    const fs::path excelRecord = rig.office() / "EXCEL.EXE.called.txt";
    fs::create_directories(rig.office());
    fs::copy_file(ChainDir() / "quenbry_excel_standin.exe", excel);

    // Limits well above a loaded machine's pace: the row is about names, not time.
    const Ran ran = test::wine::RunUnderWine(ChainDir() / "chain_runner.exe",
                                             {"--log", WinPath(rig.dir() / "runner.log"), "--ftp-limit", "10",
                                              "--excel", WinPath(excel), "run"},
                                             {.cwd = rig.work(), .limit = kHangLimit});
    const std::string logText = ReadBytes(rig.dir() / "runner.log");
    ASSERT_FALSE(ran.hung) << "the run hangs\n" << logText;
    ASSERT_EQ(ran.exitCode, 0) << ran.err << logText;
    if (fs::exists(rig.record() / "args")) {
        EXPECT_TRUE(test::AwaitFile(rig.record() / "done", 40)) << "the extraction never ended";
    }
    const std::string status = row.delivered ? "" : test::kUploadFailed;
    EXPECT_EQ(Entries(Lines(logText), "end"), std::vector<std::string>{"status=" + status + " button=on closing=0"})
        << logText;

    test::Findings findings;
    test::CheckServerNamesRun(row, rig, names, findings);
    EXPECT_TRUE(findings.empty()) << findings.text() << logText;

    if (!row.delivered) {
        EXPECT_FALSE(fs::exists(excelRecord)) << "the spreadsheet program ran";
        return;
    }
    ASSERT_TRUE(test::AwaitFile(excelRecord, 20)) << "the spreadsheet program never ran\n" << logText;
    EXPECT_EQ(RecordedArguments(excelRecord), std::vector<std::string>{WinPath(names.savedCsv)});
}

INSTANTIATE_TEST_SUITE_P(Wine, WindowsServerNames, ::testing::ValuesIn(test::ServerNameRows(test::Side::Windows)),
                         [](const auto& info) { return test::RowTestName(info.index, info.param.name); });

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

    const Ran ran = test::wine::RunUnderWine(ChainDir() / "chain_runner.exe", args, {.cwd = dir.path(), .limit = kHangLimit});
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
