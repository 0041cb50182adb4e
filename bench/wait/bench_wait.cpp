// Processor time of the tool while WaitForExit waits for a 10 s remote command, as a share of the
// wall time (the goal: under 1 %). For comparison, a loop that only processes events until the
// process has ended, as a polling wait would, on a shorter command.
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QLabel>

#include <sys/resource.h>
#include <sys/wait.h>

#include <benchmark/benchmark.h>

#include "server_exchange/RemoteProcessing.h"
#include "server_exchange/WaitForExit.h"
#include "settings/FTPMain.h"

#ifdef QUENBRY_BENCH_RSH_SERVICE
#include "support/RshService.h"
#endif

namespace {

using Clock = std::chrono::steady_clock;

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::string g_how;   // how the command is run, for the report

#ifdef QUENBRY_BENCH_RSH_SERVICE
std::unique_ptr<quenbry::test::RshService> g_rsh;
#endif

std::vector<std::string> CommandWords(int seconds) {
#ifdef QUENBRY_BENCH_RSH_SERVICE
    if (g_rsh && g_rsh->running()) {
        quenbry::IniSettingsRecord settings;
        auto value = [](const std::string& text) { return quenbry::IniValue{text, text}; };
        settings.FTP_SERVER = value(quenbry::test::RshService::Host);
        // The three arguments the tool appends go to a shell that ignores them.
        settings.RSH_COMMAND = value("sh -c 'sleep " + std::to_string(seconds) + "'");
        settings.SAVE_FILE = value("r.csv");
        settings.FTP_DIRECTORY = value("/tmp");
        return quenbry::SplitCommandWords(quenbry::BuildRshCommandLine(settings));
    }
#endif
    return {"sleep", std::to_string(seconds)};
}

template <typename Wait>
void Measure(benchmark::State& state, int seconds, Wait wait) {
    for (auto _ : state) {
        const std::int32_t pid = quenbry::StartRemoteCommand(CommandWords(seconds));
        if (pid < 0) {
            state.SkipWithError("the command did not start");
            break;
        }
        const double cpu0 = ProcessCpuSeconds();
        const auto wall0 = Clock::now();
        wait(pid);
        const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
        const double cpu = ProcessCpuSeconds() - cpu0;
        state.SetIterationTime(wall);
        state.counters["wall_s"] = wall;
        state.counters["tool_cpu_ms"] = cpu * 1e3;
        state.counters["tool_cpu_pct"] = 100.0 * cpu / wall;
    }
    state.SetLabel(g_how);
}

void BM_WaitForExit_10s(benchmark::State& state) { Measure(state, 10, quenbry::WaitForExit); }

void BM_PollingLoopForComparison_2s(benchmark::State& state) {
    Measure(state, 2, [](std::int32_t pid) {
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) QCoreApplication::processEvents();
    });
}

BENCHMARK(BM_WaitForExit_10s)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PollingLoopForComparison_2s)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("サーバ処理実行中．．．"));
    window.show();
    QCoreApplication::processEvents();

#ifdef QUENBRY_BENCH_RSH_SERVICE
    g_rsh = std::make_unique<quenbry::test::RshService>();
    if (g_rsh->running()) {
        g_how = "rsh to 127.0.0.1";
    } else {
        g_how = "local command (no rsh service: " + g_rsh->skipReason() + g_rsh->failure() + ")";
    }
#else
    g_how = "local command (tests not built, no rsh service)";
#endif

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
#ifdef QUENBRY_BENCH_RSH_SERVICE
    g_rsh.reset();
#endif
    return 0;
}
