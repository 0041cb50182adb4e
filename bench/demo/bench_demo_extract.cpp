// The demo's extraction command writing a whole day of one-second rows (86,401), as the rsh
// service runs it: interpreter start, request read, CSV written. Goal: under 2 s for 3 channels,
// so that a day's request in the demo feels like a short server run; 10 channels for the trend.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class ServerFolder {
public:
    explicit ServerFolder(int channels) {
        std::string pattern = (fs::temp_directory_path() / "quenbry-bench-demo-XXXXXX").string();
        root_ = mkdtemp(pattern.data());
        fs::create_directories(root_ / "data");
        std::ofstream out(root_ / "data" / "Quenbry.dat", std::ios::binary);
        out << "START_DATETIME\t20240305000000\r\nEND_DATETIME\t20240306000000\r\n";
        for (int c = 1; c <= channels; ++c) out << "QEB\t" << 100 + c << "\r\n";
    }
    ~ServerFolder() { fs::remove_all(root_); }
    const fs::path& root() const { return root_; }

private:
    fs::path root_;
};

bool RunExtract(const fs::path& root) {
    std::vector<std::string> words = {"/usr/bin/python3", QUENBRY_DEMO_EXTRACT, "--root", root.string(),
                                      "day.csv", "/data", "Quenbry.dat"};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_DayOfRows(benchmark::State& state) {
    const ServerFolder folder(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        if (!RunExtract(folder.root())) {
            state.SkipWithError("the extraction command failed");
            break;
        }
    }
    state.counters["rows"] = 86401;
    std::error_code ec;
    const auto bytes = fs::file_size(folder.root() / "data" / "day.csv", ec);
    if (!ec) state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_DayOfRows)->Arg(3)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
