// SshDownload of a 200 MB CSV over one libssh2 connection from a private OpenSSH server on
// 127.0.0.1, against OpenSSH's sftp tool fetching the same file from the same server, rounds
// alternating in one run. Goal: our throughput at least 0.9 of sftp's. Each download runs in a
// child process, connection and login included for both.
//   --rounds=5 --large_mb=200 [--wine_exe=bench_windows_sftp.exe]
// With --wine_exe each round also runs the Windows build's download (bench/windows_sftp) under the
// Wine prefix QUENBRY_WINEPREFIX, from the same server and file, timed by that program from its
// connection on: Wine's own start is not part of an SFTP download, its whole process time is
// reported beside it.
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
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "common/BenchCsv.h"
#include "common/BenchFlags.h"
#include "server_exchange/SshExchange.h"
#include "ssh/Libssh2Connector.h"
#include "support/SshServer.h"
#include "support/TempDir.h"
#include "windows/WineRun.h"

// Passed to posix_spawnp, so the sftp tool inherits this process's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Created in main only after the root check, holding the served file, the key, known_hosts, the
// batch file and the out folder; Served() and Out() dereference it, so they may run only after
// main has set it.
std::unique_ptr<quenbry::test::TempDir> g_dir;
std::unique_ptr<quenbry::test::SshServer> g_server;
// Seconds of each successful round, keyed by family ("SshDownload", "sftp_tool", kWine); main
// reports the median of each.
std::map<std::string, std::vector<double>> g_seconds;
// Size of the served file, set once in main; a round counts only when result.csv ends up exactly
// this size.
std::uintmax_t g_bytes = 0;
int g_rounds = 5;
int g_largeMb = 200;
std::string g_wineExe;
std::string g_failure;               // why the last download failed, when more than "failed"
double g_wineProcessSeconds = 0;     // the last Wine round's whole process
// Both the benchmark name prefix and the g_seconds key; Measure compares the family to it to add
// the process_s counter.
constexpr const char* kWine = "SshDownload_wine";

fs::path Served() { return g_dir->path() / "data/large.csv"; }
fs::path Out() { return g_dir->path() / "out"; }


// Refuses any host not already in known_hosts and ignores changed-host reports, so nothing waits
// for an answer.
class KnownHostsOnly final : public quenbry::HostKeyPrompt {
public:
    bool TrustNewHost(const std::string&) override { return false; }
    void ReportChangedHost(const std::string&) override {}
};

// Returns -1 when the spawn failed (pid <= 0), the child ended by a signal or exited non-zero, or
// result.csv is missing or has the wrong size; file_size with an error code yields (uintmax_t)-1
// for a missing file, which never equals g_bytes.
double Finish(pid_t pid, Clock::time_point start) {
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    // Taken after waitpid, so the child's exit and the session's close are inside the time, as in
    // the sftp tool's.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::error_code ec;
    return fs::file_size(Out() / "result.csv", ec) == g_bytes ? seconds : -1;
}

// The clock starts before fork, so process creation counts here as it does for the spawned sftp
// tool. The child exits 2 without a session and 1 when the download is not Fetched.
double Ours() {
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        quenbry::ssh::Libssh2Connector connector;
        KnownHostsOnly prompt;
        quenbry::SshConnectError error;
        quenbry::SshLogin login{"127.0.0.1", g_server->port(), quenbry::test::SshServer::user(),
                                g_dir->path() / "id_ed25519", g_dir->path() / "known_hosts", {}};
        auto session = connector.Connect(login, prompt, {}, error);
        if (!session) _exit(2);
        const bool ok = quenbry::SshDownload(*session, quenbry::Platform::Default(), login,
                                             Served().parent_path().string(), "large.csv", Out().string(),
                                             "result.csv", {}) == quenbry::DownloadResult::Fetched;
        // _exit keeps the child from running the destructors of the globals it copied, g_server
        // and g_dir among them.
        _exit(ok ? 0 : 1);
    }
    return Finish(pid, start);
}

// Same key and known_hosts as Ours; the batch file written in main holds the single get line, and
// BatchMode=yes keeps sftp from prompting.
double SftpTool() {
    const std::string batch = (g_dir->path() / "batch").string();
    std::vector<std::string> args{"sftp", "-q", "-b", batch, "-P", std::to_string(g_server->port()),
                                  "-i", (g_dir->path() / "id_ed25519").string(),
                                  "-o", "UserKnownHostsFile=" + (g_dir->path() / "known_hosts").string(),
                                  "-o", "BatchMode=yes",
                                  std::string(quenbry::test::SshServer::user()) + "@127.0.0.1"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid = -1;
    // On failure pid is set to -1 so that Finish returns -1 without waiting.
    if (posix_spawnp(&pid, "sftp", nullptr, nullptr, argv.data(), environ) != 0) pid = -1;
    return Finish(pid, start);
}

// A hung Wine round ends the round, well inside run.py's limit for the whole program (which
// allows 150 s + 1 s per MB for each Wine round): Wine's start and at least 1 MB/s.
std::chrono::seconds WineLimit() { return std::chrono::seconds(120 + g_largeMb); }

// The Windows program's own time, read from its line "SshDownload  wall 1.234 s  ...", once the
// whole file is proven there.
double UnderWine() {
    namespace wine = quenbry::test::wine;
    // Started before wine::Run, so g_wineProcessSeconds includes Wine's start, while the returned
    // time is the program's own from its connection on.
    const auto start = Clock::now();
    const wine::Ran ran = wine::Run(
        {"wine", g_wineExe, "127.0.0.1", std::to_string(g_server->port()), quenbry::test::SshServer::user(),
         wine::WinPath(g_dir->path() / "id_ed25519"), wine::WinPath(g_dir->path() / "known_hosts"),
         Served().parent_path().string(), "large.csv", wine::WinPath(Out()), "result.csv"},
        {.wine = true, .mergeErr = true, .limit = WineLimit()});
    g_wineProcessSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Must match the Windows program's printf, two spaces included.
    const std::string mark = "SshDownload  wall ";
    const std::size_t at = ran.out.find(mark);
    double seconds = -1;
    std::error_code ec;
    // A round fails on a non-zero exit, a missing mark, an unparsable number or a wrong file size;
    // the message keeps the first 2000 characters of the merged output.
    if (ran.exitCode != 0 || at == std::string::npos ||
        std::sscanf(ran.out.c_str() + at + mark.size(), "%lf", &seconds) != 1 ||
        fs::file_size(Out() / "result.csv", ec) != g_bytes) {
        g_failure = "bench_windows_sftp.exe under Wine, exit " + std::to_string(ran.exitCode) +
                    (ran.hung ? " (killed after " + std::to_string(WineLimit().count()) + " s)" : "") + ": " +
                    ran.out.substr(0, 2000);
        return -1;
    }
    return seconds;
}

// Each benchmark is registered for one iteration, so the loop runs once; download returns seconds
// or -1.
void Measure(benchmark::State& state, const std::string& family, const std::function<double()>& download) {
    for (auto _ : state) {
        g_failure.clear();
        const double seconds = download();
        std::error_code ec;
        // Removed after every attempt, failed or not, so a file left over cannot pass the next
        // round's size check.
        fs::remove(Out() / "result.csv", ec);
        if (seconds < 0) {
            state.SkipWithError(g_failure.empty() ? "download failed" : g_failure.c_str());
            return;
        }
        state.SetIterationTime(seconds);
        g_seconds[family].push_back(seconds);
        if (family == kWine) state.counters["process_s"] = g_wineProcessSeconds;
    }
    // Not reached after a failed round, which returns early.
    state.SetBytesProcessed(static_cast<std::int64_t>(g_bytes * state.iterations()));
}

// Takes a copy to sort. An even count gives the upper middle: {1, 2, 3, 4} gives v[2] = 3. Empty
// gives 0.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    g_rounds = static_cast<int>(quenbry::bench::TakeNumberFlag(argc, argv, "rounds", g_rounds));
    g_largeMb = static_cast<int>(quenbry::bench::TakeNumberFlag(argc, argv, "large_mb", g_largeMb));
    g_wineExe = quenbry::bench::TakeFlag(argc, argv, "wine_exe", "");
    benchmark::Initialize(&argc, argv);
    // Without root, nothing is measured and the exit is 0, not a failure.
    if (geteuid() != 0) {
        std::fprintf(stderr, "bench_sftp: the private sshd needs root; nothing measured\n");
        return 0;
    }
    // Exit 2 when the Windows program is not a regular file or Wine reports a reason to skip.
    if (!g_wineExe.empty() && (!fs::is_regular_file(g_wineExe) || !quenbry::test::wine::SkipReason().empty())) {
        std::fprintf(stderr, "bench_sftp: --wine_exe needs the program and QUENBRY_WINDOWS_BUILD_DIR and "
                             "QUENBRY_WINEPREFIX (%s)\n", g_wineExe.c_str());
        return 2;
    }
    g_server = std::make_unique<quenbry::test::SshServer>();
    g_dir = std::make_unique<quenbry::test::TempDir>("bench-sftp");
    // Others get read and search on the folder so that the server's user, given the data folder
    // below, can reach the file.
    fs::permissions(g_dir->path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    fs::create_directories(g_dir->path() / "data");
    fs::create_directories(Out());
    quenbry::bench::WritePerSecondCsv(Served(), g_largeMb, "\r\n");
    // Taken from the written file, not from --large_mb, since the CSV's exact size is what the
    // checks compare against.
    g_bytes = fs::file_size(Served());
    quenbry::test::GiveTo(g_dir->path() / "data", g_server->uid(), g_server->gid());
    fs::copy_file(g_server->userKey(), g_dir->path() / "id_ed25519");
    quenbry::test::WriteBytes(g_dir->path() / "known_hosts", g_server->KnownHostsLine() + "\n");
    quenbry::test::WriteBytes(g_dir->path() / "batch",
                              "get " + Served().string() + " " + (Out() / "result.csv").string() + "\n");

    // One iteration with manual time: the download's own seconds are the iteration time, shown in
    // milliseconds.
    auto once = [](benchmark::internal::Benchmark* b) {
        b->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    };
    const std::string size = std::to_string(g_largeMb) + "MB";
    // Each round registers ours, then the tool, then Wine, so the families alternate and a busy
    // moment weighs on all alike.
    for (int round = 1; round <= g_rounds; ++round) {
        const std::string suffix = size + "/round:" + std::to_string(round);
        once(benchmark::RegisterBenchmark(("SshDownload/" + suffix).c_str(),
                                          [](benchmark::State& s) { Measure(s, "SshDownload", Ours); }));
        once(benchmark::RegisterBenchmark(("sftp_tool/" + suffix).c_str(),
                                          [](benchmark::State& s) { Measure(s, "sftp_tool", SftpTool); }));
        if (!g_wineExe.empty()) {
            once(benchmark::RegisterBenchmark((std::string(kWine) + "/" + suffix).c_str(),
                                              [](benchmark::State& s) { Measure(s, kWine, UnderWine); }));
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    // Decimal MB/s: 200,000,000 bytes with a median of 1.25 s gives 160.0 MB/s.
    const double ours = static_cast<double>(g_bytes) / 1e6 / Median(g_seconds["SshDownload"]);
    const double tool = static_cast<double>(g_bytes) / 1e6 / Median(g_seconds["sftp_tool"]);
    std::printf("\nMedian of %d alternating rounds, %s CSV over SFTP from sshd on 127.0.0.1:\n", g_rounds, size.c_str());
    // A zero tool throughput prints ratio 0 instead of dividing.
    std::printf("  SshDownload  %8.1f MB/s\n  sftp tool    %8.1f MB/s\n  ratio: %.3f (goal >= 0.9)\n", ours, tool,
                tool > 0 ? ours / tool : 0.0);
    // Printed only when at least one Wine round succeeded.
    if (!g_seconds[kWine].empty()) {
        const double wine = static_cast<double>(g_bytes) / 1e6 / Median(g_seconds[kWine]);
        std::printf("  SshDownload under Wine %8.1f MB/s: %.3f of the sftp tool's\n", wine, tool > 0 ? wine / tool : 0.0);
    }
    benchmark::Shutdown();
    // Stops the server explicitly, ahead of g_dir, which lasts until static destruction.
    g_server.reset();
    return 0;
}
