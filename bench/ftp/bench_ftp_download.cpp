// FtpDownload of a 200 MB CSV from vsftpd on 127.0.0.1 in type A, against the curl tool fetching
// the same file the same way, rounds alternating in one run. Goals: our throughput at least 0.95
// of curl's, and our peak memory the same for a 20 MB file as for the 200 MB one.
// Each download runs in a child process, so that its peak resident size is its own.
//   --rounds=5 --large_mb=200 --small_mb=20 --type_i=1 (curl in type I too, for reference)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "common/BenchCsv.h"
#include "common/BenchFlags.h"
#include "platform/Platform.h"
#include "server_exchange/FtpTransfer.h"
#include "settings/FTPMain.h"
#include "support/TempDir.h"
#include "support/VsftpdServer.h"

// Passed to posix_spawnp so that curl gets this process's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kRemoteFolder = "data";

// One download: wall time from just before the child starts until it is reaped, the child's own
// peak resident size, and ok only when the child exited with status 0.
struct Outcome {
    double seconds = 0;
    long peakKb = 0;
    bool ok = false;
};

// Every round's time for one family, and the largest peak of those rounds.
struct Sample {
    std::vector<double> seconds;
    long peakKb = 0;
};

std::unique_ptr<quenbry::test::TempDir> g_root;
std::unique_ptr<quenbry::test::TempDir> g_out;
std::unique_ptr<quenbry::test::VsftpdServer> g_server;
std::map<int, std::uintmax_t> g_wireBytes;    // file size in MB -> bytes on the wire in type A
std::map<std::string, Sample> g_samples;      // benchmark family -> what its rounds measured
// Defaults, replaced by the flags in main before anything is written or registered.
int g_rounds = 5;
int g_largeMb = 200;
int g_smallMb = 20;

std::string FileName(int megabytes) { return "data_" + std::to_string(megabytes) + "MB.csv"; }

// A per-second CSV with LF line ends, as a Unix server's extraction command writes it; returns
// its size in type A (each LF sent as CR LF).
std::uintmax_t WriteCsv(const fs::path& file, int megabytes) {
    // Every line ends with one LF, and the count includes the header, so type A adds one byte per
    // line.
    const std::uintmax_t lines = quenbry::bench::WritePerSecondCsv(file, megabytes, "\n");
    // For example, a file of 1,048,600 bytes in 20,000 lines travels as 1,068,600 bytes.
    return fs::file_size(file) + lines;
}

// A failed fork or spawn arrives as pid -1 and gives ok false with zero time. wait4 both reaps the
// child and returns that child's rusage, so peakKb is the child's alone.
Outcome Finish(pid_t pid, Clock::time_point start) {
    Outcome outcome;
    int status = 0;
    rusage usage{};
    if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
        outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        outcome.peakKb = usage.ru_maxrss;
        outcome.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return outcome;
}

// The child reads IniSettings, which main fills before any registration, so the fork copies the
// login settings already set.
Outcome OursInChild(const std::string& file) {
    const std::string out = g_out->path().string();
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const quenbry::FtpLogin login = quenbry::LoginFrom(quenbry::IniSettings, {});
        // _exit keeps the child from running the globals' destructors, which belong to the parent.
        // The exit status carries only whether the result was Fetched.
        _exit(quenbry::FtpDownload(quenbry::Platform::Default(), login, kRemoteFolder, file, out, "result.csv") ==
                      quenbry::DownloadResult::Fetched
                  ? 0
                  : 1);
    }
    return Finish(pid, start);
}

// Active mode without EPRT. --use-ascii goes right after "curl" for type A, and posix_spawnp finds
// curl on PATH.
Outcome CurlTool(const std::string& file, bool typeA) {
    const std::string url = "ftp://127.0.0.1:" + std::to_string(g_server->port()) + "/" + kRemoteFolder + "/" + file;
    const std::string out = (g_out->path() / "result.csv").string();
    std::vector<std::string> args{"curl", "-s", "-S", "--ftp-port", "-", "--disable-eprt", "-o", out, url};
    if (typeA) args.insert(args.begin() + 1, "--use-ascii");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid = -1;
    // On failure pid is set to -1, so Finish reports the round as not ok.
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) pid = -1;
    return Finish(pid, start);
}

// Manual time: each iteration's time is the child's wall time, not the benchmark's own clock. The
// first failed download ends the benchmark with an error and records nothing for that iteration.
void Measure(benchmark::State& state, const std::string& family, const std::function<Outcome()>& download,
             std::uintmax_t bytes) {
    for (auto _ : state) {
        const Outcome outcome = download();
        if (!outcome.ok) {
            state.SkipWithError("download failed");
            return;
        }
        state.SetIterationTime(outcome.seconds);
        // Keyed by family without the round suffix, so Report can take medians across all rounds.
        Sample& sample = g_samples[family];
        sample.seconds.push_back(outcome.seconds);
        sample.peakKb = std::max(sample.peakKb, outcome.peakKb);
        state.counters["peak_rss_kB"] = static_cast<double>(outcome.peakKb);
        std::error_code ec;
        // Removed after each download so the next one starts without it, and the size check in
        // BM_FtpDownload sees only the newest file.
        fs::remove(g_out->path() / "result.csv", ec);
    }
    // Wire bytes times iterations; with Iterations(1) this is one file's type A size.
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}

void BM_FtpDownload(benchmark::State& state, int megabytes) {
    // Only the two sizes that main wrote have an entry.
    const std::uintmax_t expected = g_wireBytes.at(megabytes);
    Measure(
        state, "FtpDownload/" + std::to_string(megabytes) + "MB",
        [&] {
            Outcome outcome = OursInChild(FileName(megabytes));
            // The result must be the whole file with CR LF line ends, or the speed means nothing.
            std::error_code ec;
            outcome.ok = outcome.ok && fs::file_size(g_out->path() / "result.csv", ec) == expected;
            return outcome;
        },
        expected);
}

// curl's output size is not checked, only its exit status.
void BM_CurlTool(benchmark::State& state, int megabytes, bool typeA) {
    Measure(
        state, std::string(typeA ? "curl_typeA/" : "curl_typeI/") + std::to_string(megabytes) + "MB",
        [&] { return CurlTool(FileName(megabytes), typeA); }, g_wireBytes.at(megabytes));
}

// Takes a copy and, for an even count, the upper middle: for four times it picks the third
// smallest. An empty list gives 0.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void Report() {
    const std::string large = std::to_string(g_largeMb) + "MB";
    const std::string small = std::to_string(g_smallMb) + "MB";
    // Decimal MB/s from the large file's wire size over its median time: 210,000,000 bytes at a
    // 1.5 s median gives 140 MB/s. A family with no times gives 0.
    auto throughput = [&](const std::string& family) {
        const auto it = g_samples.find(family + "/" + large);
        if (it == g_samples.end() || it->second.seconds.empty()) return 0.0;
        return static_cast<double>(g_wireBytes.at(g_largeMb)) / 1e6 / Median(it->second.seconds);
    };
    const double ours = throughput("FtpDownload");
    const double curlA = throughput("curl_typeA");
    const double curlI = throughput("curl_typeI");
    std::printf("\nMedian of %d alternating rounds, %s CSV, type A from vsftpd on 127.0.0.1:\n", g_rounds,
                large.c_str());
    // operator[] adds an empty sample when a family never ran, so its peak prints as 0.
    std::printf("  FtpDownload       %8.1f MB/s  peak RSS %ld kB\n", ours, g_samples["FtpDownload/" + large].peakKb);
    std::printf("  curl --use-ascii  %8.1f MB/s  peak RSS %ld kB\n", curlA, g_samples["curl_typeA/" + large].peakKb);
    if (curlI > 0) std::printf("  curl (type I)     %8.1f MB/s  (for reference: no conversion on either side)\n", curlI);
    // With no curl type A time the ratio prints 0 rather than dividing by zero.
    std::printf("  ratio FtpDownload / curl --use-ascii: %.3f (goal >= 0.95)\n", curlA > 0 ? ours / curlA : 0.0);
    std::printf("  FtpDownload peak RSS: %s file %ld kB, %s file %ld kB\n", small.c_str(),
                g_samples["FtpDownload/" + small].peakKb, large.c_str(), g_samples["FtpDownload/" + large].peakKb);
}

}  // namespace

// The own flags are taken before benchmark::Initialize, which rejects flags it does not know.
int main(int argc, char** argv) {
    g_rounds = static_cast<int>(quenbry::bench::TakeNumberFlag(argc, argv, "rounds", g_rounds));
    g_largeMb = static_cast<int>(quenbry::bench::TakeNumberFlag(argc, argv, "large_mb", g_largeMb));
    g_smallMb = static_cast<int>(quenbry::bench::TakeNumberFlag(argc, argv, "small_mb", g_smallMb));
    const bool typeI = quenbry::bench::TakeNumberFlag(argc, argv, "type_i", 1) != 0;
    benchmark::Initialize(&argc, argv);
    // Without vsftpd the program still exits 0, with only the message on standard error.
    if (!quenbry::test::VsftpdServer::Available()) {
        std::fprintf(stderr, "bench_ftp: vsftpd needs root and the vsftpd package; nothing measured\n");
        return 0;
    }
    g_root = std::make_unique<quenbry::test::TempDir>("bench-ftp-root");
    g_out = std::make_unique<quenbry::test::TempDir>("bench-ftp-out");
    fs::create_directory(g_root->path() / kRemoteFolder);
    // When both sizes are equal, the one file is written once and shares a single map entry.
    for (const int megabytes : {g_smallMb, g_largeMb})
        g_wireBytes[megabytes] = WriteCsv(g_root->path() / kRemoteFolder / FileName(megabytes), megabytes);
    // Lets users other than the owner list and read the folder, so the server's sessions can reach
    // the files.
    fs::permissions(g_root->path() / kRemoteFolder, fs::perms::owner_all | fs::perms::group_read |
                                                        fs::perms::group_exec | fs::perms::others_read |
                                                        fs::perms::others_exec);
    // asciiDownload makes the server send each LF as CR LF in type A, which the wire sizes above
    // assume.
    g_server = std::make_unique<quenbry::test::VsftpdServer>(
        quenbry::test::VsftpdOptions{.root = g_root->path(), .asciiDownload = true, .asciiUpload = false});
    // Set before the first fork, so every child of OursInChild logs in with these.
    quenbry::IniSettings.FTP_SERVER = {"127.0.0.1", quenbry::ServerBytes("127.0.0.1")};
    quenbry::IniSettings.FTP_PORT = g_server->port();
    quenbry::IniSettings.FTP_USER = {quenbry::test::VsftpdServer::kUser,
                                          quenbry::ServerBytes(quenbry::test::VsftpdServer::kUser)};
    quenbry::IniSettings.FTP_PASSWORD = {"guest", quenbry::ServerBytes("guest")};

    // One download per registration, timed by SetIterationTime.
    auto once = [](benchmark::internal::Benchmark* b) {
        b->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    };
    // The small file too in every round: peak memory is compared at the two sizes, and curl's
    // peak at the same sizes shows what a streaming download costs.
    for (int round = 1; round <= g_rounds; ++round) {
        // The round suffix keeps the names unique, and the alternating order spreads any drift of
        // the machine over all three families.
        const std::string suffix = "MB/round:" + std::to_string(round);
        const std::string large = std::to_string(g_largeMb) + suffix;
        const std::string small = std::to_string(g_smallMb) + suffix;
        once(benchmark::RegisterBenchmark(("FtpDownload/" + large).c_str(), BM_FtpDownload, g_largeMb));
        once(benchmark::RegisterBenchmark(("curl_typeA/" + large).c_str(), BM_CurlTool, g_largeMb, true));
        if (typeI) once(benchmark::RegisterBenchmark(("curl_typeI/" + large).c_str(), BM_CurlTool, g_largeMb, false));
        once(benchmark::RegisterBenchmark(("FtpDownload/" + small).c_str(), BM_FtpDownload, g_smallMb));
        once(benchmark::RegisterBenchmark(("curl_typeA/" + small).c_str(), BM_CurlTool, g_smallMb, true));
    }
    benchmark::RunSpecifiedBenchmarks();
    // Printed after every round has run, from the samples that Measure gathered.
    Report();
    benchmark::Shutdown();
    // Stops the server while the temporary folders it serves are still there.
    g_server.reset();
    return 0;
}
