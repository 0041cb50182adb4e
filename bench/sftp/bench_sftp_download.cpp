// SshDownload of a 200 MB CSV over one libssh2 connection from a private OpenSSH server on
// 127.0.0.1, against OpenSSH's sftp tool fetching the same file from the same server, rounds
// alternating in one run. Goal: our throughput at least 0.9 of sftp's. Each download runs in a
// child process, connection and login included for both.
//   --rounds=5 --large_mb=200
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

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::unique_ptr<quenbry::test::TempDir> g_dir;
std::unique_ptr<quenbry::test::SshServer> g_server;
std::map<std::string, std::vector<double>> g_seconds;
std::uintmax_t g_bytes = 0;
int g_rounds = 5;
int g_largeMb = 200;

fs::path Served() { return g_dir->path() / "data/large.csv"; }
fs::path Out() { return g_dir->path() / "out"; }


class KnownHostsOnly final : public quenbry::HostKeyPrompt {
public:
    bool TrustNewHost(const std::string&) override { return false; }
    void ReportChangedHost(const std::string&) override {}
};

double Finish(pid_t pid, Clock::time_point start) {
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::error_code ec;
    return fs::file_size(Out() / "result.csv", ec) == g_bytes ? seconds : -1;
}

double Ours() {
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        quenbry::ssh::Libssh2Connector connector;
        KnownHostsOnly prompt;
        quenbry::SshConnectError error;
        quenbry::SshLogin login{"127.0.0.1", g_server->port(), quenbry::test::SshServer::user(),
                                g_dir->path() / "id_ed25519", g_dir->path() / "known_hosts", {}};
        auto session = connector.Connect(login, prompt, error);
        if (!session) _exit(2);
        const bool ok = quenbry::SshDownload(*session, quenbry::Platform::Default(), "127.0.0.1",
                                             Served().parent_path().string(), "large.csv", Out().string(),
                                             "result.csv", {}) == quenbry::DownloadResult::Fetched;
        _exit(ok ? 0 : 1);
    }
    return Finish(pid, start);
}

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
    if (posix_spawnp(&pid, "sftp", nullptr, nullptr, argv.data(), environ) != 0) pid = -1;
    return Finish(pid, start);
}

void Measure(benchmark::State& state, const std::string& family, const std::function<double()>& download) {
    for (auto _ : state) {
        const double seconds = download();
        std::error_code ec;
        fs::remove(Out() / "result.csv", ec);
        if (seconds < 0) {
            state.SkipWithError("download failed");
            return;
        }
        state.SetIterationTime(seconds);
        g_seconds[family].push_back(seconds);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(g_bytes * state.iterations()));
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    g_rounds = static_cast<int>(quenbry::bench::TakeNumberFlag(argc, argv, "rounds", g_rounds));
    g_largeMb = static_cast<int>(quenbry::bench::TakeNumberFlag(argc, argv, "large_mb", g_largeMb));
    benchmark::Initialize(&argc, argv);
    if (geteuid() != 0) {
        std::fprintf(stderr, "bench_sftp: the private sshd needs root; nothing measured\n");
        return 0;
    }
    g_server = std::make_unique<quenbry::test::SshServer>();
    g_dir = std::make_unique<quenbry::test::TempDir>("bench-sftp");
    fs::permissions(g_dir->path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    fs::create_directories(g_dir->path() / "data");
    fs::create_directories(Out());
    quenbry::bench::WritePerSecondCsv(Served(), g_largeMb, "\r\n");
    g_bytes = fs::file_size(Served());
    quenbry::test::GiveTo(g_dir->path() / "data", g_server->uid(), g_server->gid());
    fs::copy_file(g_server->userKey(), g_dir->path() / "id_ed25519");
    quenbry::test::WriteBytes(g_dir->path() / "known_hosts", g_server->KnownHostsLine() + "\n");
    quenbry::test::WriteBytes(g_dir->path() / "batch",
                              "get " + Served().string() + " " + (Out() / "result.csv").string() + "\n");

    auto once = [](benchmark::internal::Benchmark* b) {
        b->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    };
    const std::string size = std::to_string(g_largeMb) + "MB";
    for (int round = 1; round <= g_rounds; ++round) {
        const std::string suffix = size + "/round:" + std::to_string(round);
        once(benchmark::RegisterBenchmark(("SshDownload/" + suffix).c_str(),
                                          [](benchmark::State& s) { Measure(s, "SshDownload", Ours); }));
        once(benchmark::RegisterBenchmark(("sftp_tool/" + suffix).c_str(),
                                          [](benchmark::State& s) { Measure(s, "sftp_tool", SftpTool); }));
    }
    benchmark::RunSpecifiedBenchmarks();
    const double ours = static_cast<double>(g_bytes) / 1e6 / Median(g_seconds["SshDownload"]);
    const double tool = static_cast<double>(g_bytes) / 1e6 / Median(g_seconds["sftp_tool"]);
    std::printf("\nMedian of %d alternating rounds, %s CSV over SFTP from sshd on 127.0.0.1:\n", g_rounds, size.c_str());
    std::printf("  SshDownload  %8.1f MB/s\n  sftp tool    %8.1f MB/s\n  ratio: %.3f (goal >= 0.9)\n", ours, tool,
                tool > 0 ? ours / tool : 0.0);
    benchmark::Shutdown();
    g_server.reset();
    return 0;
}
