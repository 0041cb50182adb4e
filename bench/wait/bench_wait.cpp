// Processor time of the tool while WaitForExit waits for a 10 s remote command, as a share of the
// wall time (the goal: under 1 %), against a spinning wait that only processes events until the
// process has ended, on a shorter command. Rounds alternate the two, so that a busy machine
// weighs on both alike.
//   --rounds=3 --command_seconds=10 --spin_seconds=2
//   --rsh_service=running: an rsh service already runs on 127.0.0.1 (bench/run.py's); else this
//   program starts its own when it can, and runs the command locally when it cannot.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QLabel>

#include <sys/resource.h>
#include <sys/wait.h>

#include <benchmark/benchmark.h>

#include "common/BenchFlags.h"
#include "server_exchange/RemoteProcessing.h"
#include "window_qt/QtWorkflowWindow.h"
#include "platform/Platform.h"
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

std::string g_how;       // how the command is run, for the report
bool g_useRsh = false;   // through rsh to 127.0.0.1, else the command runs here

#ifdef QUENBRY_BENCH_RSH_SERVICE
std::unique_ptr<quenbry::test::RshService> g_rsh;
#endif

// "10", "0.5": what sleep(1) takes.
std::string SleepArgument(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

std::vector<std::string> CommandWords(double seconds) {
    if (g_useRsh) {
        quenbry::IniSettingsRecord settings;
        auto value = [](const std::string& text) { return quenbry::IniValue{text, quenbry::ServerBytes(text)}; };
        settings.FTP_SERVER = value("127.0.0.1");
        // The three arguments the tool appends go to a shell that ignores them.
        settings.RSH_COMMAND = value("sh -c 'sleep " + SleepArgument(seconds) + "'");
        settings.SAVE_FILE = value("r.csv");
        settings.FTP_DIRECTORY = value("/tmp");
        return quenbry::SplitCommandWords(quenbry::BuildRshCommandLine(settings));
    }
    return {"sleep", SleepArgument(seconds)};
}

// Starts words[0] with the rest as its arguments.
std::int32_t Start(const std::vector<std::string>& words) {
    std::vector<quenbry::ServerBytes> arguments;
    for (std::size_t k = 1; k < words.size(); ++k) arguments.emplace_back(words[k]);
    return quenbry::Platform::Default().StartProcess(words.front(), arguments);
}

template <typename Wait>
void Measure(benchmark::State& state, double seconds, Wait wait) {
    for (auto _ : state) {
        const std::int32_t pid = Start(CommandWords(seconds));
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

void BM_WaitForExit(benchmark::State& state, double seconds) {
    Measure(state, seconds, [](std::int32_t pid) {
        quenbry::QtEventWait window;
        quenbry::Platform::Default().WaitForExit(pid, window);
    });
}

void BM_SpinningWait(benchmark::State& state, double seconds) {
    Measure(state, seconds, [](std::int32_t pid) {
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) QCoreApplication::processEvents();
    });
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = static_cast<int>(quenbry::bench::TakeNumberFlag(argc, argv, "rounds", 3));
    const double commandSeconds = quenbry::bench::TakeNumberFlag(argc, argv, "command_seconds", 10);
    const double spinSeconds = quenbry::bench::TakeNumberFlag(argc, argv, "spin_seconds", 2);
    const std::string rshService = quenbry::bench::TakeFlag(argc, argv, "rsh_service", "own");
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("サーバ処理実行中．．．"));
    window.show();
    QCoreApplication::processEvents();

    if (rshService == "running") {
        g_useRsh = true;
        g_how = "rsh to 127.0.0.1";
    } else {
#ifdef QUENBRY_BENCH_RSH_SERVICE
        g_rsh = std::make_unique<quenbry::test::RshService>();
        g_useRsh = g_rsh->running();
        g_how = g_useRsh ? "rsh to 127.0.0.1"
                         : "local command (no rsh service: " + g_rsh->skipReason() + g_rsh->failure() + ")";
#else
        g_how = "local command (tests not built, no rsh service)";
#endif
    }

    for (int round = 1; round <= rounds; ++round) {
        const std::string suffix = "/round:" + std::to_string(round);
        benchmark::RegisterBenchmark(("WaitForExit" + suffix).c_str(), BM_WaitForExit, commandSeconds)
            ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("SpinningWait" + suffix).c_str(), BM_SpinningWait, spinSeconds)
            ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
#ifdef QUENBRY_BENCH_RSH_SERVICE
    g_rsh.reset();
#endif
    return 0;
}
