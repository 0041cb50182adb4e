// The contract of the FTP calls of Platform, one table for every platform: the rows run against
// Platform::Default() on Linux (libcurl) and, cross-built, under Wine (WinInet), against the real
// pyftpdlib and vsftpd servers that run_under_wine.py starts on the Linux side. Every row names the
// server it needs: RAW stores and sends the wire's bytes (TYPE A changes nothing there), the others
// freeze or misbehave, once each.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "ContractSupport.h"
#include "platform/Platform.h"
#include "server_exchange/FtpTransfer.h"

namespace quenbry {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using contract::LoginTo;
using contract::ReadBytes;
using contract::RowFolder;
using contract::Server;
using contract::UnusedPort;
using contract::WriteBytes;
using contract::HeldFile;

// Line ends that must cross as they are, a Shift_JIS line, and a lone LF that no one may add a CR to.
const std::string kCsv = "a,b\r\n\x95\x5C,\x83\x5C\r\nlast\nend\r\n";

class FtpContract : public ::testing::Test {
protected:
    void SetUp() override { work_ = RowFolder(); }
    Platform& platform_ = Platform::Default();
    fs::path work_;
};

TEST_F(FtpContract, StoreMovesTheFileBytesUnchangedInTypeAWithPort) {
    const Server raw{"raw"};
    const fs::path local = work_ / "up.dat";
    WriteBytes(local, kCsv);
    FtpStoreJob job;
    job.remoteFile = ServerBytes("store-bytes.dat");
    job.localFile = local;
    const FtpResult result = platform_.FtpStore(LoginTo(raw), job);
    ASSERT_TRUE(result.ok()) << static_cast<int>(result.error) << " " << result.reply;
    EXPECT_TRUE(result.folderChanged);
    EXPECT_EQ(ReadBytes(raw.root() / "store-bytes.dat"), kCsv);
    EXPECT_TRUE(raw.sent("TYPE A"));
    EXPECT_TRUE(raw.sent("STOR store-bytes.dat"));
    for (const auto& c : raw.commands()) EXPECT_NE(c.rfind("PASV", 0), 0u) << c;
    bool port = false;
    for (const auto& c : raw.commands()) port = port || c.rfind("PORT ", 0) == 0;
    EXPECT_TRUE(port);
}

TEST_F(FtpContract, RetrieveWritesTheWireBytesUnchangedAndReportsProgress) {
    const Server raw{"raw"};
    WriteBytes(raw.root() / "fetch-bytes.csv", kCsv);
    FtpRetrieveJob job;
    job.remoteFile = ServerBytes("fetch-bytes.csv");
    job.localFile = work_ / "down.csv";
    std::vector<std::uint64_t> seen;
    job.progress = [&](std::uint64_t done, std::uint64_t) { seen.push_back(done); };
    const FtpResult result = platform_.FtpRetrieve(LoginTo(raw), job);
    ASSERT_TRUE(result.ok()) << static_cast<int>(result.error) << " " << result.reply;
    EXPECT_EQ(ReadBytes(job.localFile), kCsv);
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), kCsv.size());
    EXPECT_TRUE(raw.sent("TYPE A"));
}

TEST_F(FtpContract, ProgressOfALargeRetrieveSeesEveryByteInSteps) {
    const Server raw{"raw"};
    std::string big;
    for (int k = 0; big.size() < 300000; ++k) big += "row " + std::to_string(k) + ",data\r\n";
    WriteBytes(raw.root() / "large.csv", big);
    FtpRetrieveJob job;
    job.remoteFile = ServerBytes("large.csv");
    job.localFile = work_ / "large.csv";
    std::vector<std::uint64_t> seen;
    job.progress = [&](std::uint64_t done, std::uint64_t) { seen.push_back(done); };
    ASSERT_TRUE(platform_.FtpRetrieve(LoginTo(raw), job).ok());
    EXPECT_EQ(ReadBytes(job.localFile), big);
    EXPECT_GT(seen.size(), 10u);
    EXPECT_EQ(seen.back(), big.size());
}

TEST_F(FtpContract, StoreGoesIntoTheFolderAndSendsTheAfterCommandsThere) {
    const Server raw{"raw"};
    fs::create_directories(raw.root() / "inbox");
    WriteBytes(raw.root() / "inbox" / "old.dat", "old");
    const fs::path local = work_ / "req.dat";
    WriteBytes(local, kCsv);
    FtpStoreJob job;
    job.folder = ServerBytes("inbox");
    job.remoteFile = ServerBytes("req.dat");
    job.localFile = local;
    job.after = {ServerBytes("DELE old.dat"), ServerBytes("DELE missing.dat")};
    const FtpResult result = platform_.FtpStore(LoginTo(raw), job);
    ASSERT_TRUE(result.ok()) << static_cast<int>(result.error);
    EXPECT_TRUE(result.folderChanged);
    EXPECT_EQ(ReadBytes(raw.root() / "inbox" / "req.dat"), kCsv);
    EXPECT_FALSE(fs::exists(raw.root() / "inbox" / "old.dat"));
    EXPECT_EQ(result.afterReplies, (std::vector<int>{250, 550}));
    EXPECT_TRUE(raw.sent("CWD inbox"));
}

TEST_F(FtpContract, RefusedFolderFailsTheStoreBeforeAnythingMovesAndSendsNoAfterCommand) {
    const Server raw{"raw"};
    WriteBytes(raw.root() / "keep.dat", "keep");
    const fs::path local = work_ / "lost.dat";
    WriteBytes(local, kCsv);
    FtpStoreJob job;
    job.folder = ServerBytes("no-such-folder");
    job.remoteFile = ServerBytes("lost.dat");
    job.localFile = local;
    job.after = {ServerBytes("DELE keep.dat")};
    const FtpResult result = platform_.FtpStore(LoginTo(raw), job);
    EXPECT_EQ(result.error, FtpError::ServerRefused);
    EXPECT_EQ(result.reply.rfind("550", 0), 0u) << result.reply;
    EXPECT_FALSE(result.folderChanged);
    EXPECT_EQ(result.transferReply, 0);
    EXPECT_FALSE(fs::exists(raw.root() / "lost.dat"));
    EXPECT_TRUE(fs::exists(raw.root() / "keep.dat"));
    EXPECT_FALSE(raw.sent("STOR lost.dat"));
    EXPECT_FALSE(raw.sent("DELE keep.dat"));
}

TEST_F(FtpContract, RefusedFolderFailsTheRetrieveAndFetchesNothingFromTheLoginFolder) {
    const Server raw{"raw"};
    WriteBytes(raw.root() / "login-folder.csv", kCsv);
    FtpRetrieveJob job;
    job.folder = ServerBytes("no-such-folder");
    job.remoteFile = ServerBytes("login-folder.csv");
    job.localFile = work_ / "got.csv";
    const FtpResult result = platform_.FtpRetrieve(LoginTo(raw), job);
    EXPECT_EQ(result.error, FtpError::ServerRefused);
    EXPECT_FALSE(result.folderChanged);
    EXPECT_FALSE(raw.sent("RETR login-folder.csv"));
    EXPECT_NE(ReadBytes(job.localFile), kCsv);
}

TEST_F(FtpContract, RetrieveRefusedIsToldByItsReplyCode) {
    const Server raw{"raw"};
    FtpRetrieveJob job;
    job.remoteFile = ServerBytes("never-there.csv");
    job.localFile = work_ / "never.csv";
    const FtpResult result = platform_.FtpRetrieve(LoginTo(raw), job);
    EXPECT_EQ(result.error, FtpError::ServerRefused);
    EXPECT_TRUE(result.folderChanged);
    EXPECT_EQ(result.transferReply, 550);
}

TEST_F(FtpContract, StopEndsARetrieveAsAbortedAtItsFirstBytes) {
    const Server raw{"raw"};
    WriteBytes(raw.root() / "long.csv", std::string(2000000, 'z'));
    FtpRetrieveJob job;
    job.remoteFile = ServerBytes("long.csv");
    job.localFile = work_ / "long.csv";
    std::uint64_t seen = 0;
    job.progress = [&](std::uint64_t done, std::uint64_t) { seen = done; };
    job.stop = [&] { return seen > 0; };
    const FtpResult result = platform_.FtpRetrieve(LoginTo(raw), job);
    EXPECT_EQ(result.error, FtpError::Aborted);
    EXPECT_GT(seen, 0u);
}

TEST_F(FtpContract, ShiftJisNamesReachTheServerAsTheSettingsBytes) {
    const Server raw{"raw"};
    const std::string name = "\x95\x5C\x8E\xA6.csv";   // 表示.csv in Shift_JIS
    const fs::path local = work_ / "sjis.dat";
    WriteBytes(local, kCsv);
    FtpStoreJob store;
    store.remoteFile = ServerBytes(name);
    store.localFile = local;
    ASSERT_TRUE(platform_.FtpStore(LoginTo(raw), store).ok());
    EXPECT_TRUE(raw.sent("STOR " + name));
    FtpRetrieveJob fetch;
    fetch.remoteFile = ServerBytes(name);
    fetch.localFile = work_ / "sjis-back.csv";
    ASSERT_TRUE(platform_.FtpRetrieve(LoginTo(raw), fetch).ok());
    EXPECT_EQ(ReadBytes(fetch.localFile), kCsv);
    EXPECT_TRUE(raw.sent("RETR " + name));
}

TEST_F(FtpContract, RetrieveIntoAnExistingFileFailsAndKeepsIt) {
    const Server raw{"raw"};
    WriteBytes(raw.root() / "taken.csv", kCsv);
    FtpRetrieveJob job;
    job.remoteFile = ServerBytes("taken.csv");
    job.localFile = work_ / "taken.csv";
    WriteBytes(job.localFile, "mine");
    const FtpResult result = platform_.FtpRetrieve(LoginTo(raw), job);
    EXPECT_EQ(result.error, FtpError::LocalFile);
    EXPECT_EQ(ReadBytes(job.localFile), "mine");
    EXPECT_FALSE(raw.sent("RETR taken.csv"));
}

TEST_F(FtpContract, StoreOfAMissingLocalFileFailsAsLocalFile) {
    const Server raw{"raw"};
    FtpStoreJob job;
    job.remoteFile = ServerBytes("never.dat");
    job.localFile = work_ / "absent.dat";
    EXPECT_EQ(platform_.FtpStore(LoginTo(raw), job).error, FtpError::LocalFile);
    EXPECT_FALSE(fs::exists(raw.root() / "never.dat"));
}

// The failures, one row each: what the server does, and the error it must come back as.
struct FailureRow {
    const char* name;
    const char* server;
    FtpError expected;
    const char* replyStart;   // "" when no reply text is expected
    std::function<FtpResult(Platform&, const Server&, const fs::path& work)> run;
};

FtpResult RetrieveOf(Platform& platform, FtpLogin login, const std::string& file, const fs::path& work) {
    FtpRetrieveJob job;
    job.remoteFile = ServerBytes(file);
    job.localFile = work / ("got-" + file);
    return platform.FtpRetrieve(login, job);
}

class FtpFailures : public ::testing::TestWithParam<FailureRow> {};

TEST_P(FtpFailures, FailWithTheirError) {
    const FailureRow& row = GetParam();
    const fs::path work = RowFolder();
    const Server server{row.server};
    const auto start = std::chrono::steady_clock::now();
    const FtpResult result = row.run(Platform::Default(), server, work);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result.error, row.expected) << "error " << static_cast<int>(result.error) << " reply " << result.reply;
    EXPECT_EQ(result.reply.rfind(row.replyStart, 0), 0u) << result.reply;
    // The limits are 2-3 s; Wine's WinInet alone would wait 30 s for a reply and forever for data.
    EXPECT_LT(took, 25s);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FtpFailures,
    ::testing::Values(
        FailureRow{"WrongPasswordIsLoginRefused", "raw", FtpError::LoginRefused, "",
                   [](Platform& p, const Server& s, const fs::path& w) {
                       FtpLogin login = LoginTo(s);
                       login.password = ServerBytes("wrong");
                       return RetrieveOf(p, login, "x.csv", w);
                   }},
        FailureRow{"NothingListeningIsCannotConnect", "raw", FtpError::CannotConnect, "",
                   [](Platform& p, const Server& s, const fs::path& w) {
                       FtpLogin login = LoginTo(s);
                       login.port = UnusedPort();
                       return RetrieveOf(p, login, "x.csv", w);
                   }},
        FailureRow{"MissingRemoteFileIsServerRefusedWith550", "raw", FtpError::ServerRefused, "550",
                   [](Platform& p, const Server& s, const fs::path& w) {
                       return RetrieveOf(p, LoginTo(s), "no-such-file.csv", w);
                   }},
        FailureRow{"RefusedStoreIsServerRefusedWith550", "refuse", FtpError::ServerRefused, "550",
                   [](Platform& p, const Server& s, const fs::path& w) {
                       WriteBytes(w / "up.dat", kCsv);
                       FtpStoreJob job;
                       job.remoteFile = ServerBytes("up.dat");
                       job.localFile = w / "up.dat";
                       job.after = {ServerBytes("DELE something")};
                       const FtpResult r = p.FtpStore(LoginTo(s), job);
                       EXPECT_EQ(r.afterReplies, (std::vector<int>{0}));
                       return r;
                   }},
        FailureRow{"RetrieveStalledMidwayIsTimedOut", "stall_retrieve", FtpError::TimedOut, "",
                   [](Platform& p, const Server& s, const fs::path& w) {
                       WriteBytes(s.root() / "big.csv", std::string(400000, 'x'));
                       std::uint64_t last = 0;
                       FtpRetrieveJob job;
                       job.remoteFile = ServerBytes("big.csv");
                       job.localFile = w / "big.csv";
                       job.progress = [&](std::uint64_t done, std::uint64_t) { last = done; };
                       const FtpResult r = p.FtpRetrieve(LoginTo(s), job);
                       EXPECT_GT(last, 0u);   // it did move before it stalled
                       return r;
                   }},
        FailureRow{"StoreStalledMidwayIsTimedOut", "stall_store", FtpError::TimedOut, "",
                   [](Platform& p, const Server&, const fs::path& w) {
                       WriteBytes(w / "big.dat", std::string(400000, 'y'));
                       FtpStoreJob job;
                       job.remoteFile = ServerBytes("big.dat");
                       job.localFile = w / "big.dat";
                       const Server s{"stall_store"};
                       return p.FtpStore(LoginTo(s), job);
                   }},
        FailureRow{"DataConnectionNeverOpenedIsTimedOut", "nodata", FtpError::TimedOut, "",
                   [](Platform& p, const Server& s, const fs::path& w) {
                       WriteBytes(s.root() / "x.csv", kCsv);
                       return RetrieveOf(p, LoginTo(s), "x.csv", w);
                   }},
        FailureRow{"ServerSilentAfterGreetingIsTimedOut", "stall_login", FtpError::TimedOut, "",
                   [](Platform& p, const Server& s, const fs::path& w) {
                       return RetrieveOf(p, LoginTo(s), "x.csv", w);
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The older-CSV guard over each platform: the older CSV counts as gone only on proof (a 2xx to
// DELE, or a refused RETR of it), against servers that refuse, lack or deny the commands.

struct GuardRow {
    const char* name;
    const char* server;
    bool previousThere;          // the older CSV lies in the folder before the upload
    UploadResult expected;
    std::string folder = "in";   // the folder the run asks for
};

void PrintTo(const GuardRow& row, std::ostream* os) { *os << row.name; }

class OlderCsvGuard : public ::testing::TestWithParam<GuardRow> {};

TEST_P(OlderCsvGuard, DecidesOnProofOnly) {
    const GuardRow& row = GetParam();
    const fs::path work = RowFolder();
    const Server server{row.server};
    // Names of the row's own: the servers serve several rows, and vsftpd's sessions may write only
    // into the folder the launcher handed them ("in").
    const std::string request = std::string(row.name) + ".dat";
    const std::string previous = std::string(row.name) + ".csv";
    fs::create_directories(server.root() / "in");
    const fs::path landing = row.folder == "in" ? server.root() / "in" : server.root();
    if (row.previousThere) WriteBytes(server.root() / "in" / previous, "previous span\r\n");
    WriteBytes(server.root() / previous, "login folder's\r\n");
    WriteBytes(work / "Quenbry.dat", kCsv);

    EXPECT_EQ(FtpUpload(Platform::Default(), LoginTo(server), work.string(), "Quenbry.dat", row.folder, request,
                        previous),
              row.expected);
    EXPECT_EQ(ReadBytes(landing / request), kCsv);
    // Stored means gone: the download cannot fetch an older CSV.
    if (row.expected == UploadResult::Stored) {
        EXPECT_FALSE(fs::exists(server.root() / "in" / previous));
    }
    if (row.previousThere && row.expected != UploadResult::Stored) {
        EXPECT_EQ(ReadBytes(server.root() / "in" / previous), "previous span\r\n");
    }
    // Nothing outside the folder is ever deleted, and the probe leaves nothing behind.
    EXPECT_EQ(ReadBytes(server.root() / previous), "login folder's\r\n");
    std::vector<std::string> local;
    for (const auto& entry : fs::directory_iterator(work)) local.push_back(entry.path().filename().string());
    EXPECT_EQ(local, std::vector<std::string>{"Quenbry.dat"});
}

INSTANTIATE_TEST_SUITE_P(
    Rows, OlderCsvGuard,
    ::testing::Values(
        GuardRow{"DeleteAcceptedIsGone", "raw", true, UploadResult::Stored},
        GuardRow{"DeleteAcceptedOnAServerWithoutMdtmIsGone", "no_mdtm", true, UploadResult::Stored},
        GuardRow{"DeleteRefusedWhileTheFileIsThereStops", "refuse_delete", true,
                 UploadResult::PreviousResultRemains},
        GuardRow{"DeleteRefusedWithNoFileThereIsProvenByTheRefusedRetrieve", "refuse_delete", false,
                 UploadResult::Stored},
        // Without the delete and list permissions pyftpdlib answers DELE and MDTM alike with 550.
        GuardRow{"LockedDownServerWhileTheFileIsThereStops", "locked", true, UploadResult::PreviousResultRemains},
        GuardRow{"LockedDownServerWithNoFileThereCompletes", "locked", false, UploadResult::Stored},
        GuardRow{"VsftpdDenyingMdtmAndDeleteWhileTheFileIsThereStops", "vsftpd_denied", true,
                 UploadResult::PreviousResultRemains},
        GuardRow{"VsftpdDenyingMdtmAndDeleteWithNoFileThereCompletes", "vsftpd_denied", false, UploadResult::Stored},
        GuardRow{"VsftpdDeletingWithoutMdtmIsGone", "vsftpd_delete", true, UploadResult::Stored},
        // The request lands in the login folder; nothing is deleted there, and the download will
        // not read from there: no proof, so the run stops.
        GuardRow{"RefusedFolderStoresInTheLoginFolderAndStops", "raw", true, UploadResult::PreviousResultRemains,
                 "no-such-folder"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DownloadContract, RefusedFolderFailsTheDownloadThoughTheLoginFolderHasTheFile) {
    const fs::path work = RowFolder();
    const Server raw{"raw"};
    WriteBytes(raw.root() / "refused-folder.csv", "another span\r\n");
    WriteBytes(work / "refused-folder.csv", "earlier result\r\n");
    EXPECT_EQ(FtpDownload(Platform::Default(), LoginTo(raw), "no-such-folder", "refused-folder.csv", work.string(),
                          "refused-folder.csv"),
              DownloadResult::Failed);
    EXPECT_EQ(ReadBytes(work / "refused-folder.csv"), "earlier result\r\n");
}

// ---- Two PCs on one server folder: the request is fetched back before the result is kept.

struct RequestRow {
    const char* name;
    const char* serverRequest;   // what the server folder holds as the request by the download; null: nothing
    DownloadResult expected;
};

void PrintTo(const RequestRow& row, std::ostream* os) { *os << row.name; }

class RequestFetchedBack : public ::testing::TestWithParam<RequestRow> {};

TEST_P(RequestFetchedBack, DecidesWhetherTheResultIsThisRuns) {
    const RequestRow& row = GetParam();
    const fs::path work = RowFolder();
    const Server raw{"raw"};
    const std::string folder = std::string("shared-") + row.name;
    fs::create_directories(raw.root() / folder);
    WriteBytes(work / "Quenbry.dat", kCsv);
    ASSERT_EQ(FtpUpload(Platform::Default(), LoginTo(raw), work.string(), "Quenbry.dat", folder, "Quenbry.dat"),
              UploadResult::Stored);
    WriteBytes(raw.root() / folder / "result.csv", "the span asked for\r\n");
    if (row.serverRequest == nullptr) {
        fs::remove(raw.root() / folder / "Quenbry.dat");
    } else {
        WriteBytes(raw.root() / folder / "Quenbry.dat", row.serverRequest);
    }
    WriteBytes(work / "result.csv", "earlier result\r\n");

    const RequestCheck check{"Quenbry.dat", work / "Quenbry.dat"};
    EXPECT_EQ(FtpDownload(Platform::Default(), LoginTo(raw), folder, "result.csv", work.string(), "result.csv", {},
                          check),
              row.expected);
    EXPECT_EQ(ReadBytes(work / "result.csv"),
              row.expected == DownloadResult::Fetched ? "the span asked for\r\n" : "earlier result\r\n");
    std::vector<std::string> local;
    for (const auto& entry : fs::directory_iterator(work)) local.push_back(entry.path().filename().string());
    std::sort(local.begin(), local.end());
    EXPECT_EQ(local, (std::vector<std::string>{"Quenbry.dat", "result.csv"}));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RequestFetchedBack,
    ::testing::Values(RequestRow{"OwnRequestStillThereKeepsTheResult", kCsv.c_str(), DownloadResult::Fetched},
                      RequestRow{"AnotherPcsRequestKeepsTheEarlierResult",
                                 "START_DATETIME\t20240501000000\r\nEND_DATETIME\t20240531235959\r\n",
                                 DownloadResult::RequestReplaced},
                      // A server whose command consumes its requests leaves nothing to compare.
                      RequestRow{"RequestRemovedByTheServerProvesNothingAndKeepsTheResult", nullptr,
                                 DownloadResult::Fetched}),
    [](const auto& info) { return std::string(info.param.name); });

// The limits are per stage: a server silent after the store holds the call for one reply limit
// (DELE's), not once more for QUIT. The row's limit is 3 s; twice it would be the old fault.
TEST(FtpStageLimits, ServerSilentAfterTheStoreHoldsTheUploadForOneReplyLimitOnly) {
    const fs::path work = RowFolder();
    const Server silent{"silent_store"};
    fs::create_directories(silent.root() / "in");
    WriteBytes(work / "Quenbry.dat", kCsv);
    const FtpLogin login = LoginTo(silent);
    const auto start = std::chrono::steady_clock::now();
    const UploadResult result =
        FtpUpload(Platform::Default(), login, work.string(), "Quenbry.dat", "in", "Quenbry.dat", "old.csv");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_NE(result, UploadResult::Stored);
    EXPECT_TRUE(silent.sent("DELE old.csv"));
    EXPECT_LT(took, login.timeouts.reply * 2) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
}

// The data connection has a limit of its own: a server that answers STOR or RETR and never
// connects back ends the call at the data-connection limit, long before one reply limit would (let
// alone the reply limits of TYPE, PORT and STOR/RETR together).
struct NoDataRow {
    const char* name;
    bool store;
};

class DataConnectionLimit : public ::testing::TestWithParam<NoDataRow> {};

TEST_P(DataConnectionLimit, EndsTheCallWhenTheServerNeverConnectsBack) {
    const NoDataRow& row = GetParam();
    const fs::path work = RowFolder();
    const Server nodata{"nodata"};
    const std::string file = std::string(row.name) + ".csv";
    FtpLogin login = LoginTo(nodata);
    login.timeouts.reply = 40s;
    login.timeouts.dataConnection = 2s;
    const auto start = std::chrono::steady_clock::now();
    FtpResult result;
    if (row.store) {
        WriteBytes(work / file, kCsv);
        FtpStoreJob job;
        job.remoteFile = ServerBytes(file);
        job.localFile = work / file;
        result = Platform::Default().FtpStore(login, job);
    } else {
        WriteBytes(nodata.root() / file, kCsv);
        result = RetrieveOf(Platform::Default(), login, file, work);
    }
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result.error, FtpError::TimedOut);
    EXPECT_TRUE(nodata.sent((row.store ? "STOR " : "RETR ") + file)) << "the wait was the data connection's";
    EXPECT_LT(took, login.timeouts.reply) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
}

INSTANTIATE_TEST_SUITE_P(Rows, DataConnectionLimit,
                         ::testing::Values(NoDataRow{"Retrieve", false}, NoDataRow{"Store", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A server that sends a download fast enough to pass the stall limit (2 KiB/s here) but never
// ends it: without an announced size the transfer limit ends it, and the earlier result stays.
TEST(FtpStageLimits, DownloadOfUnknownSizeThatNeverEndsFailsAtTheTransferLimit) {
    const fs::path work = RowFolder();
    const Server drip{"drip_forever"};
    WriteBytes(drip.root() / "endless.csv", std::string(20 << 20, 'x'));
    WriteBytes(work / "endless.csv", "earlier result\r\n");
    FtpLogin login = LoginTo(drip);
    login.timeouts.transfer = 4s;
    std::uint64_t seen = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(FtpDownload(Platform::Default(), login, "", "endless.csv", work.string(), "endless.csv",
                          [&seen](std::uint64_t done, std::uint64_t) { seen = done; }),
              DownloadResult::Failed);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GT(seen, 4096u) << "it moved faster than the stall limit";
    EXPECT_EQ(ReadBytes(work / "endless.csv"), "earlier result\r\n");
    // 20 MiB at 2 KiB/s would take hours.
    EXPECT_LT(took, 30s);
}

// ---- ReplaceFile: how the finished download takes the older result's place.

#ifdef _WIN32
constexpr ReplaceResult kOverAHeldFile = ReplaceResult::InUse;
#else
constexpr ReplaceResult kOverAHeldFile = ReplaceResult::Done;
#endif

TEST(ReplaceFileContract, ReplacesAnExistingFileInOneStep) {
    const fs::path work = RowFolder();
    WriteBytes(work / "new.csv", "new\r\n");
    WriteBytes(work / "result.csv", "older and longer\r\n");
    EXPECT_EQ(Platform::Default().ReplaceFile(work / "new.csv", work / "result.csv"), ReplaceResult::Done);
    EXPECT_EQ(ReadBytes(work / "result.csv"), "new\r\n");
    EXPECT_FALSE(fs::exists(work / "new.csv"));
}

TEST(ReplaceFileContract, PutsTheFileWhereNoneWas) {
    const fs::path work = RowFolder();
    WriteBytes(work / "new.csv", "new\r\n");
    EXPECT_EQ(Platform::Default().ReplaceFile(work / "new.csv", work / "result.csv"), ReplaceResult::Done);
    EXPECT_EQ(ReadBytes(work / "result.csv"), "new\r\n");
}

// Windows keeps an open file's name while a program holds it without sharing its deletion: the
// older result stays whole and the call says InUse. POSIX replaces the name under the reader, who
// keeps the older bytes it opened (a spreadsheet's own lock file is the spreadsheet start's business).
TEST(ReplaceFileContract, OverAHeldFileIsInUseOnWindowsAndReplacedOnPosixWhereOpenFilesDoNotLockTheirName) {
    const fs::path work = RowFolder();
    WriteBytes(work / "new.csv", "new\r\n");
    WriteBytes(work / "result.csv", "shown\r\n");
    const HeldFile held(work / "result.csv");
    ASSERT_TRUE(held.held());
    EXPECT_EQ(Platform::Default().ReplaceFile(work / "new.csv", work / "result.csv"), kOverAHeldFile);
    EXPECT_EQ(ReadBytes(work / "result.csv"), kOverAHeldFile == ReplaceResult::InUse ? "shown\r\n" : "new\r\n");
}

}  // namespace
}  // namespace quenbry
