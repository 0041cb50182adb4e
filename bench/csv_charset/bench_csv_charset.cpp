// Deciding the character set of a 200 MB CSV on the whole file (goal: well under a second), for a
// file of ASCII rows with a UTF-8 header and for one whose Japanese text comes only in the last row
// (read to the end either way). The file is read once before the rounds, so the figure is the
// check and the reads from the page cache, not the disk.
//   --rounds=3 --min_time=0.5 (seconds per benchmark and round)
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/BenchFlags.h"
#include "common/BenchMain.h"
#include "platform/CsvCharset.h"

namespace {

constexpr std::size_t kFileBytes = 200'000'000;

class CsvFile {
public:
    CsvFile(const char* tail) {
        std::string pattern = (std::filesystem::temp_directory_path() / "quenbry-bench-XXXXXX").string();
        dir_ = mkdtemp(pattern.data());
        path_ = dir_ / "result.csv";
        std::ofstream out(path_, std::ios::binary);
        out << "\xE6\x97\xA5\xE6\x99\x82,CH101,CH102\r\n";   // 日時 in UTF-8
        const std::string row = "2024/03/05 08:00:00,12.5,-3.25\r\n";
        std::string block;
        while (block.size() < (1 << 20)) block += row;
        for (std::size_t written = 0; written < kFileBytes; written += block.size()) out << block;
        out << tail;
    }
    ~CsvFile() { std::filesystem::remove_all(dir_); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path dir_, path_;
};

void Decide(benchmark::State& state, const CsvFile* file, quenbry::CsvCharset expected) {
    for (auto _ : state) {
        if (quenbry::CsvFileCharset(file->path()) != expected) state.SkipWithError("wrong character set");
    }
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(file->path()));
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = static_cast<int>(quenbry::bench::TakeNumberFlag(argc, argv, "rounds", 3));
    const double minTime = quenbry::bench::TakeNumberFlag(argc, argv, "min_time", 0.5);
    const CsvFile utf8("\xE6\x97\xA5,1,2\r\n");
    const CsvFile sjis("\x93\xFA,1,2\r\n");   // 日 in Shift_JIS, in the last row only
    for (int round = 1; round <= rounds; ++round) {
        quenbry::bench::RegisterInMs("CsvCharset/200MB_Utf8/round:" + std::to_string(round), minTime, Decide, &utf8,
                                     quenbry::CsvCharset::Utf8);
        quenbry::bench::RegisterInMs("CsvCharset/200MB_ShiftJisInTheLastRow/round:" + std::to_string(round), minTime,
                                     Decide, &sjis, quenbry::CsvCharset::Cp932);
    }
    return quenbry::bench::RunRegistered(argc, argv);
}
