// GetIniInt called key after key, as a per-key reading of a long channel list would call it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/TextCodec.h"
#include "settings/Const.h"
#include "settings/ReadFile.h"

namespace {

constexpr int kKeys = 10000;

// ./Quenbry.ini with kKeys channel keys, in a folder of its own that is the working directory,
// last changed an hour ago: a file changed only moments before a read is compared byte by byte.
class SettingsFile {
public:
    SettingsFile() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quenbry-bench-XXXXXX").string();
        dir_ = mkdtemp(pattern.data());
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
        std::ofstream out(path_, std::ios::binary);
        out << "[FTP_CONFIG]\r\nFTP_SERVER=192.0.2.10\r\n[QEB_CONFIG]\r\nQEB_COUNT=" << kKeys - 1 << "\r\n";
        for (int k = 1; k <= kKeys; ++k) out << "QEB" << k << "=" << 1000 + k << "\r\n";
        out.close();
        Age(0);
    }
    ~SettingsFile() {
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(dir_);
    }

    // A new modification time (still an hour old) makes the next read parse the file afresh.
    void Age(int generation) {
        std::filesystem::last_write_time(
            path_, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1) - std::chrono::seconds(generation));
    }
    const std::string& path() const { return path_; }

private:
    std::filesystem::path previous_;
    std::filesystem::path dir_;
    std::string path_ = quenbry::IniFilePath;
};

std::int64_t ReadEveryKey(const std::string& path) {
    std::int64_t sum = 0;
    for (int k = 1; k <= kKeys; ++k) sum += quenbry::GetIniInt(path, "QEB_CONFIG", "QEB" + std::to_string(k));
    return sum;
}

// 10,000 calls, the first of which parses the file.
void BM_GetIniInt_10000Calls_10000Keys_FirstParses(benchmark::State& state) {
    quenbry::InstallPlatformEnv();
    SettingsFile file;
    int generation = 0;
    for (auto _ : state) {
        state.PauseTiming();
        file.Age(++generation);
        state.ResumeTiming();
        benchmark::DoNotOptimize(ReadEveryKey(file.path()));
    }
}
BENCHMARK(BM_GetIniInt_10000Calls_10000Keys_FirstParses)->Unit(benchmark::kMillisecond);

// 10,000 calls on a file already read.
void BM_GetIniInt_10000Calls_10000Keys_Cached(benchmark::State& state) {
    quenbry::InstallPlatformEnv();
    SettingsFile file;
    for (auto _ : state) benchmark::DoNotOptimize(ReadEveryKey(file.path()));
}
BENCHMARK(BM_GetIniInt_10000Calls_10000Keys_Cached)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
