// What the transfer policy makes of what the platform reports, with a platform that reports what a
// row says: the temporary file, the replacing of the older result, and the older-CSV guard.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "server_exchange/FtpTransfer.h"
#include "support/TempDir.h"

namespace quenbry {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

FtpResult Answer(FtpError error) {
    FtpResult result;
    result.error = error;
    result.folderChanged = true;
    return result;
}

// Writes the retrieved bytes into the file it is given and answers as the row says; never starts
// anything.
class RowPlatform final : public Platform {
public:
    FtpResult retrieve = Answer(FtpError::None);
    ReplaceResult replace = ReplaceResult::Done;
    std::vector<fs::path> retrievedInto;

    FtpResult FtpStore(const FtpLogin&, const FtpStoreJob&) override { return {}; }
    FtpResult FtpRetrieve(const FtpLogin&, const FtpRetrieveJob& job) override {
        retrievedInto.push_back(job.localFile);
        WriteBytes(job.localFile, "new\r\n");
        return retrieve;
    }
    std::int32_t StartProcess(const std::string&, const std::vector<ServerBytes>&) override { return -1; }
    std::optional<int> WaitForExit(std::int32_t, EventWait&) override { return std::nullopt; }
    bool OpenInSpreadsheet(const fs::path&) override { return false; }
    LockResult TryLockFile(const fs::path&, std::unique_ptr<FileLock>&) override { return LockResult::Unavailable; }
    ReplaceResult ReplaceFile(const fs::path& from, const fs::path& to) override {
        if (replace == ReplaceResult::Done) fs::rename(from, to);
        return replace;
    }
};

struct DownloadCase {
    std::string name;
    FtpError retrieved;
    ReplaceResult replaced;
    DownloadResult expected;
    std::string resultAfter;   // what SAVE_PATH/result.csv holds afterwards
};

void PrintTo(const DownloadCase& c, std::ostream* os) { *os << c.name; }

class DownloadPolicy : public ::testing::TestWithParam<DownloadCase> {};

TEST_P(DownloadPolicy, LeavesTheResultWholeOrAsItWasAndNothingBeside) {
    const DownloadCase& c = GetParam();
    TempDir save("policy-save");
    WriteBytes(save / "result.csv", "older\r\n");
    RowPlatform platform;
    platform.retrieve.error = c.retrieved;
    platform.replace = c.replaced;

    FtpLogin login;
    login.host = "127.0.0.1";
    EXPECT_EQ(FtpDownload(platform, login, "/data", "result.csv", save.path().string(), "result.csv"), c.expected);
    EXPECT_EQ(ReadBytes(save / "result.csv"), c.resultAfter);
    ASSERT_EQ(platform.retrievedInto.size(), 1U);
    EXPECT_EQ(platform.retrievedInto[0].parent_path(), save.path()) << "fetched beside the result";
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(save.path())) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"result.csv"});
}

INSTANTIATE_TEST_SUITE_P(Rows, DownloadPolicy, ::testing::Values(
    DownloadCase{"fetched_replaces_the_older_result", FtpError::None, ReplaceResult::Done, DownloadResult::Fetched,
                 "new\r\n"},
    DownloadCase{"failed_fetch_keeps_the_older_result", FtpError::TimedOut, ReplaceResult::Done,
                 DownloadResult::Failed, "older\r\n"},
    // A spreadsheet that shows the older CSV keeps it from being replaced (Windows: held open; Linux:
    // Calc's lock file and a live holder).
    DownloadCase{"older_result_held_open_is_kept_and_said_so", FtpError::None, ReplaceResult::InUse,
                 DownloadResult::TargetInUse, "older\r\n"},
    DownloadCase{"replace_that_fails_otherwise_is_a_failed_download", FtpError::None, ReplaceResult::Failed,
                 DownloadResult::Failed, "older\r\n"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quenbry
