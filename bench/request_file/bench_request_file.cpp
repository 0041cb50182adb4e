// Writing Quenbry.dat for a long channel list and for the largest QEB_COUNT.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/TextCodec.h"
#include "server_exchange/RequestFile.h"

namespace {

// A folder with a settings file of the given count and channel keys, last changed an hour ago.
class RequestFolder {
public:
    RequestFolder(long long count, int keys) {
        std::string pattern = (std::filesystem::temp_directory_path() / "quenbry-bench-XXXXXX").string();
        dir_ = mkdtemp(pattern.data());
        ini_ = (dir_ / "Quenbry.ini").string();
        out_ = (dir_ / "Quenbry.dat").string();
        std::ofstream out(ini_, std::ios::binary);
        out << "[QEB_CONFIG]\r\nQEB_COUNT=" << count << "\r\n";
        for (int k = 1; k <= keys; ++k) out << "QEB" << k << "=" << 1000 + k << "\r\n";
        out.close();
        Age(0);
    }
    ~RequestFolder() { std::filesystem::remove_all(dir_); }

    // A new modification time makes the writer's reads parse the settings file afresh.
    void Age(int generation) {
        std::filesystem::last_write_time(
            ini_, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1) - std::chrono::seconds(generation));
    }
    const std::string& ini() const { return ini_; }
    const std::string& out() const { return out_; }

private:
    std::filesystem::path dir_;
    std::string ini_;
    std::string out_;
};

const quenbry::DateTimeTexts kFields = {{{"2024", "03", "05", "08", "00", "00"}, {"2024", "03", "05", "09", "30", "15"}}};

void WriteEachTimeFromAFreshRead(benchmark::State& state, long long count, int keys) {
    quenbry::InstallPlatformEnv();
    RequestFolder folder(count, keys);
    int generation = 0;
    for (auto _ : state) {
        state.PauseTiming();
        folder.Age(++generation);
        state.ResumeTiming();
        if (quenbry::WriteRequestFile(kFields, folder.ini(), folder.out()) != 0) state.SkipWithError("not written");
    }
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(folder.out()));
}

void BM_RequestFile_10000Keys(benchmark::State& state) { WriteEachTimeFromAFreshRead(state, 9999, 10000); }
BENCHMARK(BM_RequestFile_10000Keys)->Unit(benchmark::kMillisecond);

void BM_RequestFile_CountIntMax_10Keys(benchmark::State& state) { WriteEachTimeFromAFreshRead(state, 2147483647, 10); }
BENCHMARK(BM_RequestFile_CountIntMax_10Keys)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
