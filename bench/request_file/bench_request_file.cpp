// Writing Quenbry.dat for a long channel list and for the largest QEB_COUNT (goal: each under
// 20 ms), against the file for 3 channels in the same rounds: the cost must follow the size of
// the settings file, not the count it names.
//   --rounds=5 --min_time=0.2 (seconds per benchmark and round)
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/BenchFlags.h"
#include "common/BenchMain.h"
#include "common/PageFaults.h"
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
    RequestFolder folder(count, keys);
    int generation = 0;
    const quenbry::bench::FaultCounter faults(state);
    for (auto _ : state) {
        state.PauseTiming();
        folder.Age(++generation);
        state.ResumeTiming();
        if (quenbry::WriteRequestFile(kFields, folder.ini(), folder.out()) != 0) state.SkipWithError("not written");
    }
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(folder.out()));
    state.counters["ini_bytes"] = static_cast<double>(std::filesystem::file_size(folder.ini()));
}

}  // namespace

// The two figures and their reference, 3 channels (QEB_COUNT 2), in alternating rounds.
int main(int argc, char** argv) {
    const int rounds = static_cast<int>(quenbry::bench::TakeNumberFlag(argc, argv, "rounds", 5));
    const double minTime = quenbry::bench::TakeNumberFlag(argc, argv, "min_time", 0.2);
    struct Case {
        const char* name;
        long long count;
        int keys;
    };
    constexpr Case kCases[] = {{"RequestFile/3Channels", 2, 3},
                               {"RequestFile/10000Keys", 9999, 10000},
                               {"RequestFile/CountIntMax_10Keys", 2147483647, 10}};
    for (int round = 1; round <= rounds; ++round) {
        for (const Case& c : kCases) {
            quenbry::bench::RegisterInMs(std::string(c.name) + "/round:" + std::to_string(round), minTime,
                                         WriteEachTimeFromAFreshRead, c.count, c.keys);
        }
    }
    return quenbry::bench::RunRegistered(argc, argv);
}
