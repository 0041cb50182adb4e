#pragma once
// The per-second CSV that the download benchmarks serve: the extraction's header and rows, to a
// size in MiB.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace quenbry::bench {

// Writes rows until the file holds at least megabytes MiB, each line ended by lineEnd ("\n" as
// a Unix server writes it, "\r\n" as a Windows one). Returns the number of lines, header included.
inline std::uintmax_t WritePerSecondCsv(const std::filesystem::path& file, int megabytes, const std::string& lineEnd) {
    const std::uintmax_t target = static_cast<std::uintmax_t>(megabytes) << 20;
    std::ofstream out(file, std::ios::binary);
    out << "DATETIME,QEB101,QEB205,QEB310,QEB412" << lineEnd;
    std::uintmax_t bytes = 0, lines = 1;
    char row[128];
    for (long s = 0; bytes < target; ++s) {
        const int n = std::snprintf(row, sizeof row, "2024/03/%02ld %02ld:%02ld:%02ld,%ld.%ld,%ld.%ld,%ld,%ld",
                                    1 + s / 86400 % 28, s / 3600 % 24, s / 60 % 60, s % 60, s * 7 % 1000, s % 10,
                                    s * 13 % 5000, s % 7, s * 31 % 100000, s % 2);
        out.write(row, n);
        out << lineEnd;
        bytes += static_cast<std::uintmax_t>(n) + lineEnd.size();
        ++lines;
    }
    return lines;
}

}  // namespace quenbry::bench
