#pragma once
// What the Linux-side tests of the Windows programs share: where the cross-built tree and the
// private Wine are, and a program run with or without that Wine's environment. bash
// scripts/test-windows.sh exports
//   QUENBRY_WINDOWS_BUILD_DIR  the Windows build folder
//   QUENBRY_WINEPREFIX         a prefix made by scripts/wine-env.sh
//   QUENBRY_WINE_LOCPATH       its private locale folder (code page 932); without it Wine runs in 1252
//
//   if (const std::string why = wine::SkipReason(); !why.empty()) GTEST_SKIP() << why;
//   const wine::Ran ran = wine::Run({"wine", exe.string(), "arg"}, {.wine = true, .limit = 120s});
#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace quenbry::test::wine {

// The variable's value; "" when unset.
std::string Env(const char* name);

// QUENBRY_WINDOWS_BUILD_DIR; empty when unset.
std::filesystem::path BuildDir();

// "" when the Windows build and the prefix are given; else why the Windows tests skip.
std::string SkipReason();

// The path as a Windows program under Wine sees it, through drive Z: (made absolute first).
std::string WinPath(const std::filesystem::path& path);

// Sets this process's environment for a program under the private Wine in prefix: 64-bit, quiet,
// no menu entries on the host and no Mono or Gecko prompt, code page 932 when QUENBRY_WINE_LOCPATH
// is set, and the X display given or none. For a child between fork and exec.
void SetWineEnvironment(const std::filesystem::path& prefix, const std::string& display = {});

struct Ran {
    int exitCode = -1;   // -1: did not exit normally, or killed at the time limit
    bool hung = false;   // killed at the time limit
    std::string out;
    std::string err;     // empty when merged into out
};

struct RunOptions {
    bool wine = false;                 // SetWineEnvironment with QUENBRY_WINEPREFIX and no display
    std::filesystem::path cwd = {};    // the working directory; this process's when empty
    bool mergeErr = false;             // standard error into out
    std::chrono::seconds limit = {};   // killed (that process alone) past it; zero: no limit
    std::vector<std::pair<std::string, std::string>> env = {};   // set last, over the rest
};

// Runs argv (the program found on PATH) with standard input at its end and waits for it; output is
// kept in a temporary folder of its own. A program that cannot start exits 127 (126: no folder).
Ran Run(const std::vector<std::string>& argv, const RunOptions& options = {});

// Run of `wine exe args...` in the private Wine (options.wine is taken as set).
Ran RunUnderWine(const std::filesystem::path& exe, const std::vector<std::string>& args, RunOptions options = {});

// Whether a suite registers its own Excel in the shared prefix (App Paths, as chain_runner.exe
// does) and so must have that registration to itself.
enum class Excel { Untouched, Registered };

// A suite's use of the shared prefix (QUENBRY_WINEPREFIX), by the rule run_under_wine.py keeps:
// a shared lock on <prefix>.users while it lives; the last user to let go ends the prefix's
// wineserver (which would linger for seconds, with any program a closed run left behind) and waits
// until it is gone, while a user still running there keeps it. With Excel::Registered also
// <prefix>.excel locked exclusively, as the Windows-side tests that register a stand-in hold it
// (waits while another holds it). Nothing without QUENBRY_WINEPREFIX.
class SharedPrefixUse {
public:
    explicit SharedPrefixUse(Excel excel = Excel::Untouched);
    ~SharedPrefixUse();
    SharedPrefixUse(const SharedPrefixUse&) = delete;
    SharedPrefixUse& operator=(const SharedPrefixUse&) = delete;

private:
    int users_ = -1;
    int excel_ = -1;
};

}  // namespace quenbry::test::wine
