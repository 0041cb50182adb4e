// The spreadsheet program's stand-in for a timed run by the button, installed as "soffice" in a
// folder of its own that bench/run.py puts first on PATH. It writes the time it started on
// CLOCK_MONOTONIC and its arguments, one a line, to the file QUENBRY_BENCH_MARK names, through a
// temporary file renamed into place, so the driver never reads half of it.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

int main(int argc, char** argv) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const char* mark = std::getenv("QUENBRY_BENCH_MARK");
    if (mark == nullptr || *mark == '\0') return 0;
    const std::string partial = std::string(mark) + ".partial";
    std::FILE* out = std::fopen(partial.c_str(), "w");
    if (out == nullptr) return 1;
    std::fprintf(out, "%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    for (int i = 1; i < argc; ++i) std::fprintf(out, "%s\n", argv[i]);
    const bool written = std::fclose(out) == 0;
    return written && std::rename(partial.c_str(), mark) == 0 ? 0 : 1;
}
