// FtpUpload and FtpDownload against a real FTP server on 127.0.0.1 that knows no passive mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <csignal>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "server_exchange/FtpTransfer.h"
#include "settings/FTPMain.h"
#include "support/FtpServer.h"
#include "support/RunAs.h"
#include "support/TempDir.h"
#include "support/VsftpdServer.h"

namespace quenbry {
namespace {

namespace fs = std::filesystem;
using test::FtpServer;
using test::FtpServerOptions;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

constexpr std::chrono::seconds kTestLimit{2};
const std::string kRequest = "START_DATETIME\t20240305080000\r\nEND_DATETIME\t20240305093015\r\nQEB\t101\r\n";
const std::string kRequestLf = "START_DATETIME\t20240305080000\nEND_DATETIME\t20240305093015\nQEB\t101\n";
// "データ" in Shift_JIS: a folder name as a CP932 settings file holds it.
const std::string kShiftJisFolder = "\x83\x66\x81\x5b\x83\x5e";

IniValue Value(const std::string& s) { return {s, ServerBytes(s)}; }

// The transfers as a run makes them, with the login of the record the test fills and short limits.
const FtpTimeouts kTestLimits{kTestLimit, kTestLimit, kTestLimit};

std::int16_t FtpUpload(const std::string& localFolder, const std::string& localFile, const std::string& remoteFolder,
                       const std::string& remoteFile, const std::string& deleteAfter = {}) {
    return static_cast<std::int16_t>(quenbry::FtpUpload(Platform::Default(), LoginFrom(IniSettings, kTestLimits),
                                                        localFolder, localFile, remoteFolder, remoteFile, deleteAfter));
}

std::int16_t FtpDownload(const std::string& remoteFolder, const std::string& remoteFile,
                         const std::string& localFolder, const std::string& localFile) {
    return static_cast<std::int16_t>(
        quenbry::FtpDownload(Platform::Default(), LoginFrom(IniSettings, kTestLimits), remoteFolder, remoteFile,
                                localFolder, localFile));
}

void UseServer(std::uint16_t port, const std::string& user = "u", const std::string& password = "p") {
    IniSettings.FTP_SERVER = Value("127.0.0.1");
    IniSettings.FTP_PORT = port;
    IniSettings.FTP_USER = Value(user);
    IniSettings.FTP_PASSWORD = Value(password);
}

std::string AllByteValues() {
    std::string bytes;
    for (int repeat = 0; repeat < 3; ++repeat)
        for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
    return bytes;
}

// A CSV with LF line ends, as the extraction command leaves it on the server.
std::string LargeCsv(std::size_t bytes) {
    std::string csv;
    csv.reserve(bytes + 64);
    for (long row = 0; csv.size() < bytes; ++row)
        csv += "2024/03/05 08:00:00," + std::to_string(row) + "," + std::to_string(row * 7 % 1000) + "\n";
    return csv;
}

std::vector<std::string> FilesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class FtpTransferTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(root_ / "in");
    }
    void TearDown() override {
        IniSettings = {};
    }
    FtpServerOptions Options() const { return {.root = root_.path()}; }

    TempDir root_{"ftp-root"};
    TempDir local_{"ftp-local"};
};

// ---- Line ends: the wire carries each line end as one CR LF in both directions.

// pyftpdlib is the fixture; vsftpd, a server of another make, bears out the same bytes.
enum class Server { Converting, Raw, VsftpdConverting, VsftpdRaw };

struct LineEndCase {
    const char* name;
    bool upload;
    Server server;
    std::string sent;       // the local file (upload) or the file on the server (download)
    std::string expected;   // what the server stores (upload) or what arrives locally (download)
};

void PrintTo(const LineEndCase& c, std::ostream* os) { *os << c.name; }

class LineEnds : public FtpTransferTest, public ::testing::WithParamInterface<LineEndCase> {};

TEST_P(LineEnds, BytesAsTypeAMovesThem) {
    const LineEndCase& c = GetParam();
    const bool vsftpd = c.server == Server::VsftpdConverting || c.server == Server::VsftpdRaw;
    if (vsftpd && !test::VsftpdServer::Available()) GTEST_SKIP() << "vsftpd needs root";
    std::optional<FtpServer> fixture;
    std::optional<test::VsftpdServer> other;
    if (vsftpd) {
        const bool converts = c.server == Server::VsftpdConverting;
        test::GiveToFtpUser(root_ / "in");
        other.emplace(test::VsftpdOptions{.root = root_.path(), .asciiDownload = converts, .asciiUpload = converts});
        UseServer(other->port(), test::VsftpdServer::kUser, "guest");
    } else {
        FtpServerOptions options = Options();
        options.asciiConvert = c.server == Server::Converting;
        fixture.emplace(options);
        UseServer(fixture->port());
    }
    if (c.upload) {
        WriteBytes(local_ / "Quenbry.dat", c.sent);
        ASSERT_EQ(FtpUpload(local_.path().string(), "Quenbry.dat", "in", "Quenbry.dat"), 0);
        EXPECT_EQ(ReadBytes(root_ / "in" / "Quenbry.dat"), c.expected);
    } else {
        WriteBytes(root_ / "in" / "result.csv", c.sent);
        ASSERT_EQ(FtpDownload("in", "result.csv", local_.path().string(), "result.csv"), 0);
        EXPECT_EQ(ReadBytes(local_ / "result.csv"), c.expected);
    }
    if (fixture) {
        const std::vector<std::string> commands = fixture->commands();
        EXPECT_NE(std::find(commands.begin(), commands.end(), "TYPE A"), commands.end());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ftp, LineEnds,
    ::testing::Values(
        LineEndCase{"UploadSendsCrLfOnceToARawServer", true, Server::Raw, kRequest, kRequest},
        LineEndCase{"UploadIsStoredWithServerLineEndsByAConvertingServer", true, Server::Converting, kRequest,
                    kRequestLf},
        LineEndCase{"UploadSendsEveryByteUnchanged", true, Server::Raw, AllByteValues(), AllByteValues()},
        LineEndCase{"DownloadKeepsCrLfFromAConvertingServer", false, Server::Converting, kRequestLf, kRequest},
        LineEndCase{"DownloadKeepsCrLfFromARawServer", false, Server::Raw, kRequest, kRequest},
        LineEndCase{"DownloadReceivesEveryByteUnchanged", false, Server::Raw, AllByteValues(), AllByteValues()},
        LineEndCase{"DownloadOfAnEmptyFileGivesAnEmptyFile", false, Server::Converting, "", ""},
        LineEndCase{"VsftpdStoresTheCrLfThatArrived", true, Server::VsftpdRaw, kRequest, kRequest},
        LineEndCase{"VsftpdConvertingStoresServerLineEnds", true, Server::VsftpdConverting, kRequest, kRequestLf},
        LineEndCase{"VsftpdConvertingSendsCrLf", false, Server::VsftpdConverting, kRequestLf, kRequest},
        LineEndCase{"VsftpdRawSendsTheFileUnchanged", false, Server::VsftpdRaw, kRequest, kRequest}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The remote folder: changed into when it exists; else the upload goes to the login folder and
// the download fails (a file of the login folder is another file).

struct FolderCase {
    const char* name;
    std::string remoteFolder;        // as the settings file holds it
    std::string landing;             // the server folder that should be used ("" the login folder)
    bool downloads = true;           // false: the download fails and fetches nothing
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

class RemoteFolder : public FtpTransferTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(RemoteFolder, UploadAndDownloadUseIt) {
    const FolderCase& c = GetParam();
    fs::create_directory(root_ / kShiftJisFolder);
    const fs::path landing = c.landing.empty() ? root_.path() : root_ / c.landing;
    FtpServer server(Options());
    UseServer(server.port());

    WriteBytes(local_ / "Quenbry.dat", kRequest);
    ASSERT_EQ(FtpUpload(local_.path().string(), "Quenbry.dat", c.remoteFolder, "Quenbry.dat"), 0);
    EXPECT_EQ(ReadBytes(landing / "Quenbry.dat"), kRequestLf);

    // A file of the same name in every other folder: only the landing folder's may arrive.
    for (const fs::path& dir : {root_.path(), root_ / "in", root_ / kShiftJisFolder})
        WriteBytes(dir / "result.csv", "wrong folder\n");
    WriteBytes(landing / "result.csv", "right folder\n");
    if (!c.downloads) {
        EXPECT_EQ(FtpDownload(c.remoteFolder, "result.csv", local_.path().string(), "result.csv"), -1);
        EXPECT_FALSE(fs::exists(local_ / "result.csv"));
        return;
    }
    ASSERT_EQ(FtpDownload(c.remoteFolder, "result.csv", local_.path().string(), "result.csv"), 0);
    EXPECT_EQ(ReadBytes(local_ / "result.csv"), "right folder\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Ftp, RemoteFolder,
    ::testing::Values(FolderCase{"ExistingFolder", "in", "in"},
                      FolderCase{"ShiftJisFolderNameGoesAsItsOwnBytes", kShiftJisFolder, kShiftJisFolder},
                      FolderCase{"MissingFolderUploadsToTheLoginFolderAndFailsTheDownload", "missing", "", false},
                      FolderCase{"EmptyFolderStaysInLoginFolder", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Remote file names reach the server as the bytes given, whatever they hold.

struct NameCase {
    const char* name;
    std::string remoteFile;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class RemoteName : public FtpTransferTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(RemoteName, GoesToTheServerUnchanged) {
    const NameCase& c = GetParam();
    FtpServer server(Options());
    UseServer(server.port());
    WriteBytes(local_ / "Quenbry.dat", kRequest);
    ASSERT_EQ(FtpUpload(local_.path().string(), "Quenbry.dat", "in", c.remoteFile), 0);
    EXPECT_EQ(FilesIn(root_ / "in"), std::vector<std::string>{c.remoteFile});
    ASSERT_EQ(FtpDownload("in", c.remoteFile, local_.path().string(), "back.csv"), 0);
    EXPECT_EQ(ReadBytes(local_ / "back.csv"), kRequest);
}

INSTANTIATE_TEST_SUITE_P(Ftp, RemoteName,
                         ::testing::Values(NameCase{"ShiftJis", "\x8c\x8b\x89\xca.csv"},  // 結果.csv
                                           NameCase{"Blank", "result 2024.csv"},
                                           NameCase{"PercentAndTypeSuffix", "100%;type=i.csv"},
                                           NameCase{"HashAndQuestionMark", "a#b?c.csv"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Failures: -1, in time, and nothing changed on the side that receives.

struct FailureCase {
    const char* name;
    std::function<void(FtpServerOptions&)> server;   // knobs of the server
    std::function<void()> settings;                  // after the settings point at the server
    std::function<void(const TempDir&)> files;       // more files: the server's (download), the local (upload)
    bool waitsOutALimit;                             // false: -1 at once, before any time limit
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

const std::function<void(FtpServerOptions&)> kPlainServer = [](FtpServerOptions&) {};
const std::function<void()> kPlainSettings = [] {};
const std::function<void(const TempDir&)> kPlainFiles = [](const TempDir&) {};
constexpr bool kPrompt = false;
constexpr bool kAfterLimit = true;
// A stall is noticed after the limit plus up to 5 s: libcurl averages the speed over its last 5 s.
constexpr std::chrono::seconds kStallNoticed = kTestLimit + std::chrono::seconds(10);

// libcurl times its limits from its own start, in whole milliseconds on its own clock reading: a
// limit it waited out may look a fraction of a millisecond short on ours. What the rows tell apart
// is a failure at once from one after the limit.
constexpr auto kClockSlack = std::chrono::milliseconds(50);

void ExpectDuration(std::chrono::steady_clock::duration took, bool waitsOutALimit) {
    if (waitsOutALimit) {
        EXPECT_GE(took, kTestLimit - kClockSlack);
        EXPECT_LT(took, kStallNoticed);
    } else {
        EXPECT_LT(took, kTestLimit);
    }
}

const FailureCase kCommonFailures[] = {
    {"WrongPassword", kPlainServer, [] { IniSettings.FTP_PASSWORD = Value("wrong"); }, kPlainFiles, kPrompt},
    {"NothingListening", kPlainServer, [] { IniSettings.FTP_PORT = test::UnusedLocalPort(); }, kPlainFiles,
     kPrompt},
    {"EmptyServerName", kPlainServer, [] { IniSettings.FTP_SERVER = {}; }, kPlainFiles, kPrompt},
    {"ServerStallsAtLogin", [](FtpServerOptions& o) { o.stallLogin = true; }, kPlainSettings, kPlainFiles,
     kAfterLimit},
    {"DataConnectionNeverOpened", [](FtpServerOptions& o) { o.noDataConnection = true; }, kPlainSettings,
     kPlainFiles, kAfterLimit},
};

class DownloadFailure : public FtpTransferTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(DownloadFailure, LeavesThePreviousResultAloneAndNothingBeside) {
    const FailureCase& c = GetParam();
    FtpServerOptions options = Options();
    c.server(options);
    FtpServer server(options);
    UseServer(server.port());
    c.settings();
    WriteBytes(root_ / "in" / "result.csv", "new\n");
    c.files(root_);
    WriteBytes(local_ / "result.csv", "previous run\r\n");

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(FtpDownload("in", "result.csv", local_.path().string(), "result.csv"), -1);
    ExpectDuration(std::chrono::steady_clock::now() - start, c.waitsOutALimit);
    EXPECT_EQ(ReadBytes(local_ / "result.csv"), "previous run\r\n");
    EXPECT_EQ(FilesIn(local_.path()), std::vector<std::string>{"result.csv"});
}

INSTANTIATE_TEST_SUITE_P(Common, DownloadFailure, ::testing::ValuesIn(kCommonFailures),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Ftp, DownloadFailure,
    ::testing::Values(
        FailureCase{"RemoteFileMissing", kPlainServer, kPlainSettings,
                    [](const TempDir& root) { fs::remove(root / "in" / "result.csv"); }, kPrompt},
        FailureCase{"ServerKilledMidDownload",
                    [](FtpServerOptions& o) { o.killAfterBytes = 1 << 20; }, kPlainSettings,
                    [](const TempDir& root) { WriteBytes(root / "in" / "result.csv", LargeCsv(16 << 20)); },
                    kPrompt},
        FailureCase{"ServerStallsMidDownload",
                    [](FtpServerOptions& o) { o.stallAfterBytes = 256 << 10; }, kPlainSettings,
                    [](const TempDir& root) { WriteBytes(root / "in" / "result.csv", LargeCsv(4 << 20)); },
                    kAfterLimit},
        // A byte every 0.4 s never stalls, but the 100 bytes would hold the window for 40 s.
        FailureCase{"ServerDripsTheDownloadFailsAtTheStallLimit", [](FtpServerOptions& o) { o.drip = "RETR"; },
                    kPlainSettings,
                    [](const TempDir& root) { WriteBytes(root / "in" / "result.csv", LargeCsv(100).substr(0, 100)); },
                    kAfterLimit}),
    [](const auto& info) { return std::string(info.param.name); });

class UploadFailure : public FtpTransferTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(UploadFailure, DoesNotStoreTheRequest) {
    const FailureCase& c = GetParam();
    FtpServerOptions options = Options();
    c.server(options);
    FtpServer server(options);
    UseServer(server.port());
    c.settings();
    WriteBytes(local_ / "Quenbry.dat", kRequest);
    c.files(local_);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(FtpUpload(local_.path().string(), "Quenbry.dat", "in", "Quenbry.dat"), -1);
    ExpectDuration(std::chrono::steady_clock::now() - start, c.waitsOutALimit);
    // A server may create the file when STOR begins; it must not end up holding the request.
    EXPECT_NE(ReadBytes(root_ / "in" / "Quenbry.dat"), kRequestLf);
}

INSTANTIATE_TEST_SUITE_P(Common, UploadFailure, ::testing::ValuesIn(kCommonFailures),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Ftp, UploadFailure,
    ::testing::Values(
        FailureCase{"ServerStallsOnUploadedData", [](FtpServerOptions& o) { o.stallAfterBytes = 0; }, kPlainSettings,
                    kPlainFiles, kAfterLimit},
        FailureCase{"StoreRefused", [](FtpServerOptions& o) { o.refuseStore = true; }, kPlainSettings, kPlainFiles,
                    kPrompt},
        // The server takes a byte every 0.4 s for 16 s, then the rest at once; the file is bigger
        // than the socket buffers, so the client waits for the server. TCP's window holds the
        // trickle back until a buffer's worth is free, so the client sees a stall here: the earlier
        // bound of 1 byte/s failed it too. The download row is the one a trickle reaches.
        FailureCase{"ServerDripsTheUploadFailsAtTheStallLimit",
                    [](FtpServerOptions& o) {
                        o.drip = "STOR";
                        o.dripBytes = 40;
                    },
                    kPlainSettings,
                    [](const TempDir& local) { WriteBytes(local / "Quenbry.dat", LargeCsv(12 << 20)); }, kAfterLimit},
        FailureCase{"LocalFileMissing", kPlainServer, kPlainSettings,
                    [](const TempDir& local) { fs::remove(local / "Quenbry.dat"); }, kPrompt},
        FailureCase{"LocalFileIsAFolder", kPlainServer, kPlainSettings,
                    [](const TempDir& local) {
                        fs::remove(local / "Quenbry.dat");
                        fs::create_directory(local / "Quenbry.dat");
                    },
                    kPrompt}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- What a successful call replaces, and the commands it sends.

TEST_F(FtpTransferTest, DownloadReplacesAnExistingLocalFile) {
    FtpServer server(Options());
    UseServer(server.port());
    WriteBytes(root_ / "in" / "result.csv", "a,b\n1,2\n");
    WriteBytes(local_ / "result.csv", "an older and longer result\r\n1,2,3,4,5\r\n");
    ASSERT_EQ(FtpDownload("in", "result.csv", local_.path().string(), "result.csv"), 0);
    EXPECT_EQ(ReadBytes(local_ / "result.csv"), "a,b\r\n1,2\r\n");
    EXPECT_EQ(FilesIn(local_.path()), std::vector<std::string>{"result.csv"});
}

TEST_F(FtpTransferTest, DownloadIntoAMissingFolderFails) {
    FtpServer server(Options());
    UseServer(server.port());
    WriteBytes(root_ / "in" / "result.csv", "a\n");
    EXPECT_EQ(FtpDownload("in", "result.csv", (local_ / "missing").string(), "result.csv"), -1);
    EXPECT_TRUE(FilesIn(local_.path()).empty());
}

TEST_F(FtpTransferTest, DownloadIntoAnUnwritableFolderFailsForAnOrdinaryUser) {
    FtpServer server(Options());
    UseServer(server.port());
    WriteBytes(root_ / "in" / "result.csv", "a\n");
    fs::create_directory(local_ / "save");
    WriteBytes(local_ / "save" / "result.csv", "previous run\r\n");
    // Read-only for everyone; root would write anyway, so the call runs as nobody.
    const auto readOnly = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(local_.path(), fs::perms::owner_all | fs::perms::others_exec);
    fs::permissions(local_ / "save", readOnly);
    const std::string folder = (local_ / "save").string();
    EXPECT_EQ(test::RunAsNobody([&] { return FtpDownload("in", "result.csv", folder, "result.csv") == -1 ? 0 : 1; }),
              0);
    EXPECT_EQ(ReadBytes(local_ / "save" / "result.csv"), "previous run\r\n");
    EXPECT_EQ(FilesIn(local_ / "save"), std::vector<std::string>{"result.csv"});
}

TEST_F(FtpTransferTest, UploadReplacesTheRemoteFileThenDeletesTheOldResultInActiveMode) {
    FtpServer server(Options());
    UseServer(server.port());
    WriteBytes(root_ / "in" / "Quenbry.dat", "an older request with more lines\n\n\n\n");
    WriteBytes(root_ / "in" / "result.csv", "previous run\n");
    WriteBytes(local_ / "Quenbry.dat", kRequest);
    ASSERT_EQ(FtpUpload(local_.path().string(), "Quenbry.dat", "in", "Quenbry.dat", "result.csv"), 0);
    EXPECT_EQ(ReadBytes(root_ / "in" / "Quenbry.dat"), kRequestLf);
    EXPECT_FALSE(fs::exists(root_ / "in" / "result.csv"));

    std::vector<std::string> sent = server.commands();
    // The PORT line carries the client's port; only the command matters here.
    for (auto& command : sent)
        if (command.rfind("PORT ", 0) == 0) command = "PORT";
    const std::vector<std::string> expected{"USER u", "PASS ****",        "PWD",
                                            "CWD in", "PORT",             "TYPE I",
                                            "TYPE A", "STOR Quenbry.dat", "DELE result.csv",
                                            "QUIT"};
    EXPECT_EQ(sent, expected);
}

TEST_F(FtpTransferTest, UploadSucceedsWhenTheFileToDeleteIsAbsent) {
    FtpServer server(Options());
    UseServer(server.port());
    WriteBytes(local_ / "Quenbry.dat", kRequest);
    EXPECT_EQ(FtpUpload(local_.path().string(), "Quenbry.dat", "in", "Quenbry.dat", "result.csv"), 0);
    EXPECT_EQ(ReadBytes(root_ / "in" / "Quenbry.dat"), kRequestLf);
}

// ---- The previous result after the upload: deleted and proven gone, or the caller is told.

struct PreviousResultCase {
    const char* name;
    std::function<void(FtpServerOptions&)> server;
    std::string remoteFolder;
    bool previousInFolder;       // result.csv in the folder the upload goes to ("" the login folder)
    bool previousInLoginFolder;
    std::int16_t expected;       // 0 stored and gone; -2 stored, the previous result may remain
    bool deleteSent;
};

void PrintTo(const PreviousResultCase& c, std::ostream* os) { *os << c.name; }

class PreviousResult : public FtpTransferTest, public ::testing::WithParamInterface<PreviousResultCase> {};

TEST_P(PreviousResult, IsDeletedAndCheckedInTheUploadFolderOnly) {
    const PreviousResultCase& c = GetParam();
    FtpServerOptions options = Options();
    c.server(options);
    FtpServer server(options);
    UseServer(server.port());
    if (c.previousInFolder) WriteBytes(root_ / "in" / "result.csv", "previous run\n");
    if (c.previousInLoginFolder) WriteBytes(root_ / "result.csv", "login folder's\n");
    WriteBytes(local_ / "Quenbry.dat", kRequest);

    EXPECT_EQ(FtpUpload(local_.path().string(), "Quenbry.dat", c.remoteFolder, "Quenbry.dat", "result.csv"),
              c.expected);
    const fs::path landing = c.remoteFolder == "in" ? root_ / "in" : root_.path();
    EXPECT_EQ(ReadBytes(landing / "Quenbry.dat"), kRequestLf);
    // Nothing outside the folder is ever deleted.
    if (c.previousInLoginFolder) {
        EXPECT_EQ(ReadBytes(root_ / "result.csv"), "login folder's\n");
    }
    const std::vector<std::string> sent = server.commands();
    const auto count = [&sent](const std::string& command) { return std::count(sent.begin(), sent.end(), command); };
    EXPECT_EQ(count("DELE result.csv"), c.deleteSent ? 1 : 0);
    // A 550 to MDTM proves nothing; it is never asked.
    EXPECT_EQ(count("MDTM result.csv"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Ftp, PreviousResult,
    ::testing::Values(
        PreviousResultCase{"DeleteRefusedWhileTheFileIsThereIsReported",
                           [](FtpServerOptions& o) { o.refuseDelete = true; }, "in", true, false, -2, true},
        PreviousResultCase{"DeleteRefusedWithNoFileThereIsNoFailure",
                           [](FtpServerOptions& o) { o.refuseDelete = true; }, "in", false, false, 0, true},
        PreviousResultCase{"DeleteAcceptedAndTheFileGone", kPlainServer, "in", true, false, 0, true},
        // The accepted delete is the proof; a server without MDTM completes the run.
        PreviousResultCase{"ServerWithoutMdtmCompletesAfterTheDeleteIsAccepted",
                           [](FtpServerOptions& o) { o.noMdtm = true; }, "in", true, false, 0, true},
        // The store lands in the login folder; nothing is deleted there, and nothing proves the
        // folder the download will read from free of an older result.
        PreviousResultCase{"FolderChangeRefusedDeletesNothingInTheLoginFolder", kPlainServer, "missing", false,
                           true, -2, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- A download killed on its way leaves its temporary file; the next download clears it.

TEST_F(FtpTransferTest, DownloadAfterAKilledOneLeavesNoTemporaryFile) {
    FtpServerOptions stalling = Options();
    stalling.stallAfterBytes = 64 << 10;
    FtpServer slow(stalling);
    WriteBytes(root_ / "in" / "result.csv", LargeCsv(1 << 20));
    UseServer(slow.port());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(FtpDownload("in", "result.csv", local_.path().string(), "result.csv") == 0 ? 0 : 1);
    // Killed once its temporary file holds some of the bytes, as an operator's kill would.
    bool partial = false;
    for (int i = 0; i < 200 && !partial; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (const auto& entry : fs::directory_iterator(local_.path())) partial = partial || entry.file_size() > 0;
    }
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(partial) << "the killed download wrote nothing";
    ASSERT_EQ(FilesIn(local_.path()).size(), 1U);

    // Files of other names stay, however close their names come.
    const std::vector<std::string> others{".quenbry-1234567.part", ".quenbry-0123456789.part", "quenbry-01234567.part",
                                          ".quenbry-0123ABCD.part", ".quenbry-01234567.part.keep", "notes.txt"};
    for (const std::string& name : others) WriteBytes(local_ / name, "keep");
    fs::create_directory(local_ / ".quenbry-89abcdef.part");

    FtpServer normal(Options());
    UseServer(normal.port());
    WriteBytes(root_ / "in" / "result.csv", "a,b\n");
    ASSERT_EQ(FtpDownload("in", "result.csv", local_.path().string(), "result.csv"), 0);
    std::vector<std::string> expected = others;
    expected.push_back(".quenbry-89abcdef.part");
    expected.push_back("result.csv");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FilesIn(local_.path()), expected);
    EXPECT_EQ(ReadBytes(local_ / "result.csv"), "a,b\r\n");
}

}  // namespace
}  // namespace quenbry
