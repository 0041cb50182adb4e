/*
 * Lets the Linux tests run Windows programs under a private Wine prefix: they check that the
 * environment is there, turn local paths into Wine's Z: paths, run a program with a time limit and
 * keep its output, and share the prefix under file locks. Run forks and sets the Wine environment
 * only in the child, so the test process keeps its own. Output goes to files in a TempDir that is
 * removed once they are read. SharedPrefixUse holds a shared lock on the prefix's ".users" file
 * for as long as it lives; whichever holder can turn that into an exclusive lock is the last, and
 * it ends the wineserver.
 */
#include "windows/WineRun.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/TempDir.h"

namespace quenbry::test::wine {

namespace fs = std::filesystem;

// A variable that is unset reads as "", the same as one set empty.
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

fs::path BuildDir() { return Env("QUENBRY_WINDOWS_BUILD_DIR"); }

std::string SkipReason() {
    if (Env("QUENBRY_WINDOWS_BUILD_DIR").empty() || Env("QUENBRY_WINEPREFIX").empty()) {
        return "QUENBRY_WINDOWS_BUILD_DIR and QUENBRY_WINEPREFIX are unset: the Windows tests run through "
               "bash scripts/test-windows.sh";
    }
    return {};
}

std::string WinPath(const fs::path& path) {
    // Wine's Z: drive maps the Linux root, so "/tmp/a b/x.ini" becomes "Z:\tmp\a b\x.ini"; a
    // relative path is first made absolute against the working directory.
    std::string s = "Z:" + fs::absolute(path).string();
    for (char& c : s) {
        if (c == '/') c = '\\';
    }
    return s;
}

void SetWineEnvironment(const fs::path& prefix, const std::string& display) {
    // Changes this process's own environment, which is why Run calls it only in the forked child.
    setenv("WINEPREFIX", prefix.c_str(), 1);
    setenv("WINEARCH", "win64", 1);
    setenv("WINEDEBUG", "-all", 1);
    // A DLL named with an empty value, like one with "d", is disabled.
    setenv("WINEDLLOVERRIDES", "winemenubuilder.exe=d;mscoree=;mshtml=", 1);
    unsetenv("WAYLAND_DISPLAY");
    // LC_ALL would stop Wine from finding UTF-8 file names; the private locale gives code page 932.
    unsetenv("LC_ALL");
    const std::string locpath = Env("QUENBRY_WINE_LOCPATH");
    if (!locpath.empty()) {
        setenv("LOCPATH", locpath.c_str(), 1);
        setenv("LANG", "ja_JP.UTF-8", 1);
    }
    // An empty display removes DISPLAY.
    if (display.empty()) {
        unsetenv("DISPLAY");
    } else {
        setenv("DISPLAY", display.c_str(), 1);
    }
}

Ran Run(const std::vector<std::string>& argv, const RunOptions& options) {
    TempDir dir("quenbry-wine-run");
    const std::string outFile = (dir / "out").string();
    const std::string errFile = options.mergeErr ? outFile : (dir / "err").string();
    const std::string prefix = Env("QUENBRY_WINEPREFIX");
    std::vector<char*> args;
    // The pointers stay valid because argv outlives the exec in the child.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    const pid_t child = fork();
    if (child == 0) {
        // The child exits 126 when it cannot open its files or change folder, and 127 when exec
        // fails, the codes a shell uses for those cases.
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = options.mergeErr ? out : ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0) _exit(126);
        if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) _exit(126);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        if (options.wine) SetWineEnvironment(prefix);
        // Applied after the Wine settings, so options.env overrides them.
        for (const auto& [name, value] : options.env) setenv(name.c_str(), value.c_str(), 1);
        execvp(args[0], args.data());
        _exit(127);
    }
    Ran ran;
    if (child < 0) return ran;
    // A limit of zero blocks in waitpid; a positive one polls with WNOHANG every 20 ms until the
    // deadline and then kills the child, marking it hung.
    const bool limited = options.limit.count() > 0;
    const auto deadline = std::chrono::steady_clock::now() + options.limit;
    int status = 0;
    for (;;) {
        const pid_t got = waitpid(child, &status, limited ? WNOHANG : 0);
        if (got == child) break;
        // A waitpid error other than EINTR returns with no output read.
        if (got < 0 && errno != EINTR) return ran;
        if (limited && std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            waitpid(child, &status, 0);
            ran.hung = true;
            break;
        }
        if (limited) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // exitCode is set only on a normal exit; death by a signal leaves it at its default.
    if (!ran.hung && WIFEXITED(status)) ran.exitCode = WEXITSTATUS(status);
    ran.out = ReadBytes(outFile);
    if (!options.mergeErr) ran.err = ReadBytes(errFile);
    return ran;
}

Ran RunUnderWine(const fs::path& exe, const std::vector<std::string>& args, RunOptions options) {
    std::vector<std::string> argv{"wine", exe.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    options.wine = true;
    return Run(argv, options);
}

namespace {

int LockedFile(const std::string& path, int how) {
    // O_CLOEXEC keeps the lock's descriptor out of the programs Run starts; an interrupted flock
    // is retried, and any other failure gives -1.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    while (::flock(fd, how) != 0) {
        if (errno != EINTR) {
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

}  // namespace

SharedPrefixUse::SharedPrefixUse(Excel excel) {
    const std::string prefix = Env("QUENBRY_WINEPREFIX");
    if (prefix.empty()) return;
    // Excel's lock first, as the Windows-side test of the spreadsheet takes it (flock before
    // run_under_wine.py): a user waiting for it must hold nothing another holder waits for.
    if (excel == Excel::Registered) excel_ = LockedFile(prefix + ".excel", LOCK_EX);
    // A shared lock, so any number of users hold the prefix at once.
    users_ = LockedFile(prefix + ".users", LOCK_SH);
}

SharedPrefixUse::~SharedPrefixUse() {
    if (excel_ >= 0) ::close(excel_);
    if (users_ < 0) return;
    // A user that arrives meanwhile waits for its shared lock until the wineserver is gone.
    if (::flock(users_, LOCK_EX | LOCK_NB) == 0) Run({"sh", "-c", "wineserver -k; wineserver -w"}, {.wine = true});
    ::close(users_);
}

}  // namespace quenbry::test::wine
