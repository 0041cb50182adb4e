// What a transfer reports of its progress, through the platform's FTP against real servers on
// 127.0.0.1: the bytes of its direction, the total where it is known, and reports that go on while
// a server holds the transfer still (the window repaints its status line from them).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Platform.h"
#include "support/FtpServer.h"
#include "support/TempDir.h"
#include "support/VsftpdServer.h"

namespace quenbry {
namespace {

namespace fs = std::filesystem;
using test::FtpServer;
using test::FtpServerOptions;
using test::TempDir;

constexpr std::chrono::seconds kLimit{20};

// A CSV with LF line ends, as the extraction command leaves it on the server.
std::string Csv(std::size_t bytes) {
    std::string csv;
    for (long row = 0; csv.size() < bytes; ++row) csv += "2024/03/05 08:00:00," + std::to_string(row) + ",17\n";
    return csv;
}

std::size_t Lines(const std::string& text) {
    std::size_t n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

struct Report {
    std::uint64_t done;
    std::uint64_t total;
};

enum class Server { Pyftpdlib, VsftpdRaw, VsftpdConverting };

struct ProgressCase {
    const char* name;
    bool store;
    Server server;
    std::size_t size;
    std::uint64_t lastDone;   // the last report's done; SIZE_MAX: size, +1 per line for a converting server
    bool totalIsSize;         // every report's total is the file's size; else every total is 0
};

void PrintTo(const ProgressCase& c, std::ostream* os) { *os << c.name; }

class Progress : public testing::TestWithParam<ProgressCase> {
protected:
    TempDir root_{"progress-root"};
    TempDir local_{"progress-local"};
};

TEST_P(Progress, ReportsBytesAndTotal) {
    const ProgressCase& c = GetParam();
    const bool vsftpd = c.server != Server::Pyftpdlib;
    if (vsftpd && !test::VsftpdServer::Available()) GTEST_SKIP() << "vsftpd needs root";
    const std::string csv = Csv(c.size);
    std::optional<FtpServer> py;
    std::optional<test::VsftpdServer> vs;
    FtpLogin login{"127.0.0.1", 0, ServerBytes("u"), ServerBytes("p"), {kLimit, kLimit, kLimit}};
    if (vsftpd) {
        const bool converts = c.server == Server::VsftpdConverting;
        vs.emplace(test::VsftpdOptions{.root = root_.path(), .asciiDownload = converts, .asciiUpload = false});
        login.port = vs->port();
        login.user = ServerBytes(test::VsftpdServer::kUser);
        login.password = ServerBytes("guest");
    } else {
        py.emplace(FtpServerOptions{.root = root_.path(), .asciiConvert = false});
        login.port = py->port();
    }

    std::vector<Report> reports;
    const FtpProgress progress = [&reports](std::uint64_t done, std::uint64_t total) {
        reports.push_back({done, total});
    };
    FtpResult result;
    if (c.store) {
        test::WriteBytes(local_ / "Quenbry.dat", csv);
        FtpStoreJob job;
        job.remoteFile = ServerBytes("Quenbry.dat");
        job.localFile = local_ / "Quenbry.dat";
        job.progress = progress;
        result = Platform::Default().FtpStore(login, job);
    } else {
        test::WriteBytes(root_ / "result.csv", csv);
        FtpRetrieveJob job;
        job.remoteFile = ServerBytes("result.csv");
        job.localFile = local_ / "got.csv";
        job.progress = progress;
        result = Platform::Default().FtpRetrieve(login, job);
    }
    ASSERT_TRUE(result.ok()) << static_cast<int>(result.error) << " " << result.reply;
    ASSERT_FALSE(reports.empty());
    const std::uint64_t expectedLast =
        c.server == Server::VsftpdConverting ? csv.size() + Lines(csv) : csv.size();
    EXPECT_EQ(reports.back().done, expectedLast);
    for (std::size_t i = 0; i < reports.size(); ++i) {
        if (i > 0) {
            EXPECT_GE(reports[i].done, reports[i - 1].done) << "report " << i;
        }
        // The total is known from the start of the data on, or not at all.
        if (reports[i].done > 0) {
            EXPECT_EQ(reports[i].total, c.totalIsSize ? csv.size() : 0) << "report " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Progress,
    testing::Values(
        ProgressCase{"store_counts_up_to_the_local_file_size", true, Server::Pyftpdlib, 300'000, 0, true},
        ProgressCase{"small_store_total_is_its_size", true, Server::Pyftpdlib, 80, 0, true},
        ProgressCase{"retrieve_without_announced_size_has_no_total", false, Server::Pyftpdlib, 300'000, 0, false},
        ProgressCase{"retrieve_takes_the_size_vsftpd_announces", false, Server::VsftpdRaw, 300'000, 0, true},
        ProgressCase{"converting_server_sends_more_than_it_announced", false, Server::VsftpdConverting, 300'000, 0,
                     true}),
    [](const testing::TestParamInfo<ProgressCase>& info) { return std::string(info.param.name); });

// A server that stops in the middle of the data: the reports go on, so the window can keep its
// status line painted, and they say how far the transfer had come.
TEST(ProgressWhileHeld, ReportsContinueWhileTheServerStandsStill) {
    TempDir root{"progress-root"};
    TempDir local{"progress-local"};
    constexpr std::size_t kHeldAt = 100'000;
    const std::string csv = Csv(300'000);
    test::WriteBytes(root / "result.csv", csv);
    FtpServer server({.root = root.path(), .asciiConvert = false, .pauseRetrieveAfterBytes = kHeldAt});
    const FtpLogin login{"127.0.0.1", server.port(), ServerBytes("u"), ServerBytes("p"), {kLimit, kLimit, kLimit}};

    std::atomic<int> heldReports{0};
    std::atomic<bool> held{false};
    std::atomic<bool> resumed{false};
    std::thread watch([&] {
        const auto deadline = std::chrono::steady_clock::now() + kLimit;
        while (!server.Paused() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        held = server.Paused();
        // Two reports while it stands still, then let it go on.
        while (held && heldReports < 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        resumed = true;
        server.Resume();
    });
    std::uint64_t doneWhileHeld = 0;
    std::uint64_t last = 0;
    FtpRetrieveJob job;
    job.remoteFile = ServerBytes("result.csv");
    job.localFile = local / "got.csv";
    job.progress = [&](std::uint64_t done, std::uint64_t) {
        last = done;
        if (held && !resumed) {
            doneWhileHeld = done;
            ++heldReports;
        }
    };
    const FtpResult result = Platform::Default().FtpRetrieve(login, job);
    watch.join();
    ASSERT_TRUE(held) << "the server never paused";
    EXPECT_TRUE(result.ok());
    EXPECT_GE(heldReports.load(), 2);
    EXPECT_EQ(doneWhileHeld, kHeldAt);
    EXPECT_EQ(last, csv.size());
}

}  // namespace
}  // namespace quenbry
