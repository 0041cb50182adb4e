// The rules around the SSH mode's transfers, over a session that answers as each row says and
// records what it was asked.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "server_exchange/SshExchange.h"
#include "support/TempDir.h"

namespace quenbry {
namespace {

namespace fs = std::filesystem;

// A session without a network. Look answers from entries. Store and Remove succeed as the flags
// say. Every call is logged as its verb and path, so a row can compare the exact sequence asked.
class FakeSession final : public SshSession {
public:
    std::map<std::string, RemoteEntry> entries;   // what Look answers; Absent when not listed
    bool storeWorks = true;
    bool removeWorks = true;
    std::vector<std::string> calls;

    RemoteEntry Look(const std::string& path, const FtpStop&) override {
        calls.push_back("look " + path);
        const auto it = entries.find(path);
        return it == entries.end() ? RemoteEntry::Absent : it->second;
    }
    bool Store(const fs::path&, const std::string& path, const FtpProgress&, const FtpStop&) override {
        calls.push_back("store " + path);
        return storeWorks;
    }
    bool Remove(const std::string& path, const FtpStop&) override {
        calls.push_back("remove " + path);
        // A removed path then looks Absent to the later check, unless the remove was refused.
        if (removeWorks) entries.erase(path);
        return removeWorks;
    }
    bool Retrieve(const std::string& path, const fs::path& local, const FtpProgress&, const FtpStop&) override {
        calls.push_back("retrieve " + path);
        // Fetching a path that is not listed fails, and the local file is then never written.
        if (entries.count(path) == 0) return false;
        test::WriteBytes(local, "fetched");
        return true;
    }
    // No remote command is run in these tests, so each of these answers is a failure.
    bool StartCommand(const std::string&) override { return false; }
    RemoteCommandState PollCommand() override { return RemoteCommandState::Lost; }
    int ExitStatus() const override { return -1; }
    Waitable Signal() const override { return kNoWaitable; }
};

// Only the replacement is asked of the platform in an SSH download.
class RenamingPlatform final : public Platform {
public:
    FtpResult FtpStore(const FtpLogin&, const FtpStoreJob&) override { return {}; }
    FtpResult FtpRetrieve(const FtpLogin&, const FtpRetrieveJob&) override { return {}; }
    std::int32_t StartProcess(const std::string&, const std::vector<ServerBytes>&) override { return -1; }
    std::optional<int> WaitForExit(std::int32_t, EventWait&) override { return std::nullopt; }
    bool OpenInSpreadsheet(const fs::path&) override { return false; }
    LockResult TryLockFile(const fs::path&, std::unique_ptr<FileLock>&) override { return LockResult::Unavailable; }
    // The only real operation: a rename, reported as Failed on any error.
    ReplaceResult ReplaceFile(const fs::path& from, const fs::path& to) override {
        std::error_code ec;
        fs::rename(from, to, ec);
        return ec ? ReplaceResult::Failed : ReplaceResult::Done;
    }
};

// The entries seed the fake server and the flags set the Store and Remove outcomes; result and
// calls are what SshUpload must return and ask for.
struct UploadRow {
    const char* name;
    std::map<std::string, RemoteEntry> entries;
    bool storeWorks;
    bool removeWorks;
    UploadResult result;
    std::vector<std::string> calls;
};

void PrintTo(const UploadRow& r, std::ostream* os) { *os << r.name; }

constexpr auto Folder = RemoteEntry::Folder;
constexpr auto File = RemoteEntry::File;
constexpr auto Unknown = RemoteEntry::Unknown;

class SshUploadRows : public ::testing::TestWithParam<UploadRow> {};

TEST_P(SshUploadRows, StoreThenProveTheOldResultGone) {
    const UploadRow& row = GetParam();
    test::TempDir dir("ssh-policy");
    // The local request must exist here; a later test covers its absence.
    test::WriteBytes(dir / "Quenbry.dat", "request");
    FakeSession session;
    session.entries = row.entries;
    session.storeWorks = row.storeWorks;
    session.removeWorks = row.removeWorks;
    // Stores Quenbry.dat into /srv/q and must then clear the older r.csv there.
    EXPECT_EQ(SshUpload(session, dir.path().string(), "Quenbry.dat", "/srv/q", "Quenbry.dat", "r.csv", {}), row.result);
    EXPECT_EQ(session.calls, row.calls);
}

// Rows show the order: look at the folder, store, remove the older result, then look again, and
// only an Absent answer counts as gone. A folder that is missing or is a file sends the store to
// the login folder and removes nothing, which reports PreviousResultRemains. A failed store stops
// before any remove.
INSTANTIATE_TEST_SUITE_P(Rows, SshUploadRows, ::testing::Values(
    UploadRow{"OldResultRemovedIsGone", {{"/srv/q", Folder}, {"/srv/q/r.csv", File}}, true, true, UploadResult::Stored,
              {"look /srv/q", "store /srv/q/Quenbry.dat", "remove /srv/q/r.csv", "look /srv/q/r.csv"}},
    UploadRow{"NoOldResultIsGoneToo", {{"/srv/q", Folder}}, true, true, UploadResult::Stored,
              {"look /srv/q", "store /srv/q/Quenbry.dat", "remove /srv/q/r.csv", "look /srv/q/r.csv"}},
    UploadRow{"RefusedRemoveLeavesItThere", {{"/srv/q", Folder}, {"/srv/q/r.csv", File}}, true, false,
              UploadResult::PreviousResultRemains,
              {"look /srv/q", "store /srv/q/Quenbry.dat", "remove /srv/q/r.csv", "look /srv/q/r.csv"}},
    UploadRow{"NoClearAnswerIsNoProof", {{"/srv/q", Folder}, {"/srv/q/r.csv", Unknown}}, true, false,
              UploadResult::PreviousResultRemains,
              {"look /srv/q", "store /srv/q/Quenbry.dat", "remove /srv/q/r.csv", "look /srv/q/r.csv"}},
    UploadRow{"MissingFolderStoresInTheLoginFolderAndDeletesNothing", {}, true, true,
              UploadResult::PreviousResultRemains, {"look /srv/q", "store Quenbry.dat"}},
    UploadRow{"FolderThatIsAFileCountsAsMissing", {{"/srv/q", File}}, true, true,
              UploadResult::PreviousResultRemains, {"look /srv/q", "store Quenbry.dat"}},
    UploadRow{"FailedStoreDeletesNothing", {{"/srv/q", Folder}, {"/srv/q/r.csv", File}}, false, true,
              UploadResult::Failed, {"look /srv/q", "store /srv/q/Quenbry.dat"}}),
    [](const ::testing::TestParamInfo<UploadRow>& info) { return std::string(info.param.name); });

// Without the local file the upload fails before any session call, so nothing is stored or removed
// on the server.
TEST(SshUpload, MissingLocalFileFailsWithoutAskingTheServer) {
    test::TempDir dir("ssh-policy");
    FakeSession session;
    EXPECT_EQ(SshUpload(session, dir.path().string(), "Quenbry.dat", "/srv/q", "Quenbry.dat", "r.csv", {}),
              UploadResult::Failed);
    EXPECT_TRUE(session.calls.empty());
}

// A login that names only the host, with the built-in limits.
SshLogin HostOnly() {
    // Every other field keeps its default.
    SshLogin login;
    login.host = "h";
    return login;
}

// A download whose size the server does not tell is bounded in SSH mode by the same setting as over FTP.
struct TransferLimitRow {
    const char* name;
    std::int32_t setting;   // FTP_TRANSFER_LIMIT as loaded: 0 when absent
    std::chrono::seconds expected;
};

TEST(SshLoginFrom, TakesTheTransferLimitOfTheSettings) {
    // Default-built timeouts are the built-in limits the login falls back to.
    const FtpTimeouts built{};
    const TransferLimitRow rows[] = {
        {"absent: the built-in limit", 0, built.transfer},
        {"given: the setting's seconds", 1800, std::chrono::seconds(1800)},
    };
    for (const TransferLimitRow& row : rows) {
        SCOPED_TRACE(row.name);
        IniSettingsRecord settings;
        // 0 stands for an absent setting and keeps built.transfer; only the transfer limit follows
        // the settings, while reply and stall stay built in.
        settings.FTP_TRANSFER_LIMIT = row.setting;
        const SshLogin login = SshLoginFrom(settings, built);
        EXPECT_EQ(login.timeouts.transfer, row.expected);
        EXPECT_EQ(login.timeouts.reply, built.reply);
        EXPECT_EQ(login.timeouts.stall, built.stall);
    }
}

TEST(SshDownload, WholeFileReplacesTheResultAndNothingStaysBeside) {
    test::TempDir dir("ssh-policy");
    test::WriteBytes(dir / "r.csv", "older");
    FakeSession session;
    RenamingPlatform platform;
    session.entries = {{"/srv/q", Folder}, {"/srv/q/r.csv", File}};
    // The fetched bytes are renamed over the older r.csv through the platform.
    EXPECT_EQ(SshDownload(session, platform, HostOnly(), "/srv/q", "r.csv", dir.path().string(), "r.csv", {}),
              DownloadResult::Fetched);
    EXPECT_EQ(test::ReadBytes(dir / "r.csv"), "fetched");
    // One entry afterwards shows that no temporary copy is left beside the result.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(SshDownload, FailedFetchKeepsTheOlderResultAlone) {
    test::TempDir dir("ssh-policy");
    test::WriteBytes(dir / "r.csv", "older");
    FakeSession session;
    RenamingPlatform platform;
    // r.csv is not listed, so Retrieve fails and the older file is left as it was.
    session.entries = {{"/srv/q", Folder}};
    EXPECT_EQ(SshDownload(session, platform, HostOnly(), "/srv/q", "r.csv", dir.path().string(), "r.csv", {}),
              DownloadResult::Failed);
    EXPECT_EQ(test::ReadBytes(dir / "r.csv"), "older");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace quenbry
