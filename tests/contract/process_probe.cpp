// A child for the process rows of the contract table. It writes to the file named by
// QUENBRY_PROBE_OUT, each record ended by a NUL byte:
//   arg:<the bytes of each argument after its name>
//   env:<FTP_USER or FTP_PASSWORD, when that variable reached it>
//   leak:<"inherited" when the handle or descriptor in QUENBRY_PROBE_LEAK is our leak.txt>
// and exits with the status in QUENBRY_PROBE_EXIT (0 without it).
// On Windows the arguments come as the platform hands bytes over: one UTF-16 unit per byte, told
// by QUENBRY_ARGUMENT_BYTES=1; a unit above U+00FF, or no such variable, is written as "notbytes".
#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
std::string Env(const wchar_t* name) {
    wchar_t value[4096];
    const DWORD n = GetEnvironmentVariableW(name, value, 4096);
    if (n == 0 || n >= 4096) return {};
    std::string out;
    for (DWORD k = 0; k < n; ++k) out += static_cast<char>(value[k]);   // ASCII settings
    return out;
}

bool Leaked(const std::string& value) {
    if (value.empty()) return false;
    HANDLE h = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(std::strtoull(value.c_str(), nullptr, 10)));
    wchar_t path[MAX_PATH * 2];
    const DWORD n = GetFinalPathNameByHandleW(h, path, MAX_PATH * 2, 0);
    return n > 0 && n < MAX_PATH * 2 && std::wstring(path).find(L"leak.txt") != std::wstring::npos;
}
#define ENV(name) Env(L##name)
#else
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

bool Leaked(const std::string& value) {
    if (value.empty()) return false;
    char path[4096];
    const std::string link = "/proc/self/fd/" + value;
    const ssize_t n = readlink(link.c_str(), path, sizeof path - 1);
    if (n <= 0) return false;
    path[n] = '\0';
    return std::string(path).find("leak.txt") != std::string::npos;
}
#define ENV(name) Env(name)
#endif

void Record(std::string& out, const std::string& text) {
    out += text;
    out += '\0';
}

int Run(const std::string& report) {
    std::string out = report;
    for (const char* name : {"FTP_USER", "FTP_PASSWORD"}) {
#ifdef _WIN32
        std::wstring wide(name, name + std::string(name).size());
        if (GetEnvironmentVariableW(wide.c_str(), nullptr, 0) > 0) Record(out, std::string("env:") + name);
#else
        if (std::getenv(name) != nullptr) Record(out, std::string("env:") + name);
#endif
    }
    if (Leaked(ENV("QUENBRY_PROBE_LEAK"))) Record(out, "leak:inherited");
    const std::string file = ENV("QUENBRY_PROBE_OUT");
    if (!file.empty()) {
        // Written beside and renamed, so the test never reads half a report.
        const std::string part = file + ".part";
        std::FILE* f = std::fopen(part.c_str(), "wb");
        if (f == nullptr) return 120;
        const bool written = std::fwrite(out.data(), 1, out.size(), f) == out.size();
        if (std::fclose(f) != 0 || !written) return 121;
        if (std::rename(part.c_str(), file.c_str()) != 0) return 122;
    }
    return std::atoi(ENV("QUENBRY_PROBE_EXIT").c_str());
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
    const bool bytes = Env(L"QUENBRY_ARGUMENT_BYTES") == "1";
    std::string report;
    for (int k = 1; k < argc; ++k) {
        std::string arg;
        bool ok = bytes;
        for (const wchar_t* unit = argv[k]; ok && *unit != L'\0'; ++unit) {
            if (*unit > 0xFF) ok = false;
            arg += static_cast<char>(static_cast<unsigned char>(*unit));
        }
        Record(report, ok ? "arg:" + arg : std::string("notbytes"));
    }
    return Run(report);
}
#else
int main(int argc, char** argv) {
    std::string report;
    for (int k = 1; k < argc; ++k) Record(report, std::string("arg:") + argv[k]);
    return Run(report);
}
#endif
