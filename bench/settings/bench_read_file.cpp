// What one click costs in settings: LoadIniSettings and the request file's channel list, each one
// reading of a settings file with 10,000 channel keys that has just changed (goal: under 20 ms and
// at most 1.5 times the reference). The reference, in the same rounds: one plain pass over the
// same file into a hash map and 10,000 look-ups, with none of the profile rules. The load alone is
// measured too, and each side's page faults per iteration.
//   --rounds=5 --min_time=0.2 (seconds per benchmark and round)
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/BenchFlags.h"
#include "common/BenchMain.h"
#include "common/PageFaults.h"
#include "server_exchange/RequestFile.h"
#include "settings/Const.h"
#include "settings/FTPMain.h"
#include "settings/IniFile.h"

namespace {

constexpr int kKeys = 10000;

// ./Quenbry.ini, whole, with kKeys channel keys, in a folder of its own that is the working
// directory.
class SettingsFile {
public:
    SettingsFile() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quenbry-bench-XXXXXX").string();
        dir_ = mkdtemp(pattern.data());
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
        std::ofstream out(path_, std::ios::binary);
        out << "[FTP_CONFIG]\r\nFTP_SERVER=192.0.2.10\r\nFTP_USER=quenbry\r\nFTP_PASSWORD=secret\r\n"
               "FTP_DIRECTORY=/data\r\n[RSH_CONFIG]\r\nRSH_COMMAND=/usr/local/bin/extract\r\n"
               "[SAVE_DIRECTORY]\r\nSAVE_PATH=./csv\r\nSAVE_FILE=result.csv\r\n"
               "[LOG_DATA]\r\nLOG_PATH=./log\r\nLOG_FLG=0\r\n"
               "[QEB_CONFIG]\r\nQEB_COUNT="
            << kKeys - 1 << "\r\n";
        for (int k = 1; k <= kKeys; ++k) out << "QEB" << k << "=" << 1000 + k << "\r\n";
        out.close();
    }
    ~SettingsFile() {
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(dir_);
    }

    // The file changes now: its modification time moves to the present, as after an edit.
    void Touch() { std::filesystem::last_write_time(path_, std::filesystem::file_time_type::clock::now()); }
    const std::string& path() const { return path_; }

private:
    std::filesystem::path previous_;
    std::filesystem::path dir_;
    std::string path_ = quenbry::IniFilePath;
};

// LoadIniSettings on a file that has just changed, then (withChannels) the channel list as the
// request file reads it.
void BM_Load(benchmark::State& state, bool withChannels) {
    SettingsFile file;
    const quenbry::bench::FaultCounter faults(state);
    for (auto _ : state) {
        state.PauseTiming();
        file.Touch();
        state.ResumeTiming();
        if (quenbry::LoadIniSettings() != 0) {
            state.SkipWithError("the settings did not load");
            break;
        }
        if (withChannels) {
            const auto channels = quenbry::ReadChannelList(quenbry::IniFile::Read(file.path()));
            if (channels.size() != kKeys) {
                state.SkipWithError("the channel list is incomplete");
                break;
            }
            benchmark::DoNotOptimize(channels.data());
        }
    }
}

// Every "key=value" line of the file into a map, whatever its section, then the same look-ups.
std::int64_t PlainParseAndLookUps(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::unordered_map<std::string_view, int> values;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (const auto eq = line.find('='); eq != std::string_view::npos) {
            int value = 0;
            std::from_chars(line.data() + eq + 1, line.data() + line.size(), value);
            values.emplace(line.substr(0, eq), value);
        }
        start = end + 1;
    }
    std::int64_t sum = 0;
    for (int k = 1; k <= kKeys; ++k) {
        const auto it = values.find("QEB" + std::to_string(k));
        sum += it == values.end() ? -1 : it->second;
    }
    return sum;
}

void BM_PlainParse(benchmark::State& state) {
    SettingsFile file;
    const quenbry::bench::FaultCounter faults(state);
    for (auto _ : state) benchmark::DoNotOptimize(PlainParseAndLookUps(file.path()));
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = static_cast<int>(quenbry::bench::TakeNumberFlag(argc, argv, "rounds", 5));
    const double minTime = quenbry::bench::TakeNumberFlag(argc, argv, "min_time", 0.2);
    for (int round = 1; round <= rounds; ++round) {
        const std::string suffix = "/round:" + std::to_string(round);
        quenbry::bench::RegisterInMs("Settings/LoadAndChannelList" + suffix, minTime, BM_Load, true);
        quenbry::bench::RegisterInMs("Settings/PlainParse" + suffix, minTime, BM_PlainParse);
        quenbry::bench::RegisterInMs("Settings/LoadOnly" + suffix, minTime, BM_Load, false);
    }
    return quenbry::bench::RunRegistered(argc, argv);
}
