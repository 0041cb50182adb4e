#pragma once
// Flags of a benchmark program's own, "--name=value", taken out of argv before Google Benchmark
// reads the rest (it rejects flags it does not know). bench/run.py passes them; without them each
// program measures what its goal names.
#include <cstdlib>
#include <cstring>
#include <string>

namespace quenbry::bench {

// The value of --name=value, removed from argv; fallback when absent. The last one given wins.
inline std::string TakeFlag(int& argc, char** argv, const char* name, const std::string& fallback) {
    const std::string prefix = std::string("--") + name + "=";
    std::string value = fallback;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) {
            value = argv[i] + prefix.size();
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    argv[argc] = nullptr;
    return value;
}

inline double TakeNumberFlag(int& argc, char** argv, const char* name, double fallback) {
    const std::string text = TakeFlag(argc, argv, name, "");
    if (text.empty()) return fallback;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    return end != nullptr && *end == '\0' ? value : fallback;
}

}  // namespace quenbry::bench
