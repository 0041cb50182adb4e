/*
 * Runs a real rsh service on loopback port 514 for one object's life and puts the machine back
 * afterwards. start() takes a machine-wide flock and checks that the port is free. It then moves
 * root's ~/.rhosts aside behind a marker file, writes a trust line, and forks inetd with a private
 * config. Readiness is polled through the kernel's TCP tables. stop() signals every descendant of
 * inetd and then inetd itself, restores the pid file and ~/.rhosts, and releases the lock last.
 * The constructor calls start() and cleans up on failure, and the destructor calls stop().
 */
#include "support/RshService.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quenbry::test {

namespace {

namespace fs = std::filesystem;

constexpr const char* InetdProgram = "/usr/sbin/inetd";
constexpr const char* RshdProgram = "/usr/sbin/in.rshd";
constexpr const char* RshClient = "/usr/bin/rsh";
constexpr const char* InetdPidFile = "/run/inetd.pid";
constexpr const char* MachineLockFile = "/run/lock/quenbry-test-rsh.lock";
// A single inetd service line: the shell service on loopback only, run as root by in.rshd.
constexpr const char* InetdConfig = "127.0.0.1:shell stream tcp nowait root /usr/sbin/in.rshd in.rshd\n";
constexpr const char* Trust = "127.0.0.1 root\n";
// Beside root's ~/.rhosts while the service runs, so that a run that crashed is undone by the next.
constexpr const char* SavedSuffix = ".quenbry-test-saved";
// Marks that no ~/.rhosts existed, so restoring deletes the test's file instead of renaming one
// back.
constexpr const char* AbsentSuffix = ".quenbry-test-absent";
// ReadyTimeout bounds the wait for inetd to listen. StopTimeout bounds its exit after SIGTERM.
// TermGrace is how long remote shells get before SIGKILL.
constexpr auto ReadyTimeout = std::chrono::seconds(10);
constexpr auto StopTimeout = std::chrono::seconds(5);
constexpr auto TermGrace = std::chrono::seconds(1);
constexpr auto PollStep = std::chrono::milliseconds(20);

fs::path RootRhosts() {
    const passwd* pw = getpwuid(0);
    // Falls back to /root when there is no passwd entry or home directory for uid 0.
    return fs::path(pw != nullptr && pw->pw_dir != nullptr ? pw->pw_dir : "/root") / ".rhosts";
}

fs::path Beside(const fs::path& file, const char* suffix) { return fs::path(file.string() + suffix); }

// Each row holds slot, local address:port in hex, remote, and state. State 0A is listening, and
// port 514 is 0202 in hex, so a row such as "0100007F:0202 ... 0A" matches.
bool ListeningOnPort514(const char* table) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);   // header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (state == "0A" && local.size() > 5 && local.compare(local.size() - 5, 5, ":0202") == 0) return true;
    }
    return false;
}

// Parent of pid from /proc/pid/stat, or -1; the command name may hold blanks and parentheses.
pid_t ParentOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    // Searching for the last ')' keeps a ')' inside the command name from cutting it early: "42
    // (a) b) S 1" yields state "S" and parent 1.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    long parent = -1;
    rest >> state >> parent;
    if (state == "Z") return -1;   // already ended, only not reaped yet
    return static_cast<pid_t>(parent);
}

// Takes one snapshot of every (pid, parent) pair, then repeats passes until nothing new joins, so
// the /proc listing order does not matter. With root 10 and links (12,11),(11,10), pass one adds
// 11, pass two adds 12, and pass three adds nothing. root itself is never in the result.
std::vector<pid_t> DescendantsOf(pid_t root) {
    std::vector<std::pair<pid_t, pid_t>> links;   // pid, parent
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        // Only all-digit entries under /proc are processes.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        links.emplace_back(pid, ParentOf(pid));
    }
    std::vector<pid_t> found;
    std::set<pid_t> known{root};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, parent] : links) {
            if (known.count(parent) != 0 && known.insert(pid).second) {
                found.push_back(pid);
                grew = true;
            }
        }
    }
    return found;
}

bool Executable(const char* path) { return ::access(path, X_OK) == 0; }

}  // namespace

// A failed start leaves partial state (the lock, a moved ~/.rhosts, maybe inetd), so stop() undoes
// it right away.
RshService::RshService() {
    if (!start()) stop();
}

RshService::~RshService() { stop(); }

bool RshService::PortInUse() {
    return ListeningOnPort514("/proc/net/tcp") || ListeningOnPort514("/proc/net/tcp6");
}

void RshService::AwaitFreePort(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Returns at once when not root. Each wait sleeps a whole second, so it can end up to a second
    // past limit.
    while (geteuid() == 0 && PortInUse() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}

// Empty until start() has made dir_.
std::string RshService::log() const { return dir_ ? ReadBytes(*dir_ / "inetd.log") : std::string(); }

bool RshService::start() {
    if (geteuid() != 0) {
        skipReason_ = "the rsh service needs root (in.rshd on port 514 trusting root's ~/.rhosts); run the tests as root";
        return false;
    }
    if (!Executable(InetdProgram) || !Executable(RshdProgram) || !Executable(RshClient)) {
        failure_ = "rsh service: openbsd-inetd, rsh-redone-server or rsh-redone-client is missing "
                   "(bash scripts/install-deps.sh test)";
        return false;
    }
    // Another checkout's tests may be using port 514 and root's ~/.rhosts: wait for them to finish.
    machineLock_ = open(MachineLockFile, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (machineLock_ >= 0) {
        // Blocks until another holder closes its descriptor, and retries on EINTR. If open failed,
        // start goes on without the lock.
        while (flock(machineLock_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    // Checked only after the lock is held, so an earlier holder's inetd has already been stopped.
    if (PortInUse()) {
        failure_ = "rsh service: something already listens on port 514 (a system inetd, or a test left running "
                   "without the ctest RESOURCE_LOCK \"rsh\")";
        return false;
    }

    // dir_ holds the private inetd.conf and inetd's log for this run.
    dir_ = std::make_unique<TempDir>("quenbry-rsh");
    WriteBytes(*dir_ / "inetd.conf", InetdConfig);

    const fs::path rhosts = RootRhosts();
    // Restoring first matters: if a crash left the test's trust file in place, renaming it over an
    // existing saved copy would lose the real original.
    restoreTrust();   // a crashed run's leftovers first
    std::error_code ec;
    if (fs::exists(rhosts, ec)) {
        fs::rename(rhosts, Beside(rhosts, SavedSuffix), ec);
    } else {
        WriteBytes(Beside(rhosts, AbsentSuffix), "");
    }
    // Set before the error check so stop() still runs restoreTrust after a failed rename.
    trustWritten_ = true;
    if (ec) {
        failure_ = "rsh service: cannot put " + rhosts.string() + " aside: " + ec.message();
        return false;
    }
    const int trust = ::open(rhosts.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const std::string trustText = Trust;
    // A short write counts as failure as well as a failed open.
    const bool trustOk = trust >= 0 && ::write(trust, trustText.data(), trustText.size()) ==
                                           static_cast<ssize_t>(trustText.size());
    if (trust >= 0) ::close(trust);
    if (!trustOk) {
        failure_ = "rsh service: cannot write " + rhosts.string();
        return false;
    }

    // Records whether the pid file existed and what it held, so stop() can write those bytes back
    // or remove a file that was not there before.
    hadPidFile_ = fs::exists(InetdPidFile, ec);
    if (hadPidFile_) pidFileBytes_ = ReadBytes(InetdPidFile);

    // The paths are built before fork, so the child only opens, dups and execs.
    const std::string conf = (*dir_ / "inetd.conf").string();
    const std::string logFile = (*dir_ / "inetd.log").string();
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
        failure_ = "rsh service: fork failed";
        return false;
    }
    if (child == 0) {
        // inetd dies with the test, even when the test crashes; it adopts every process that a
        // remote shell leaves behind, so that stop() finds them all among its descendants.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // A parent that died before prctl took effect would never send SIGTERM, so the child gives
        // up.
        if (getppid() != parent) _exit(127);
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        const int out = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int in = ::open("/dev/null", O_RDONLY);
        // Exit code 127 without exec: the log or /dev/null could not be opened.
        if (out < 0 || in < 0) _exit(127);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        // -d keeps inetd in the foreground with debug output, which lands in inetd.log.
        execl(InetdProgram, "inetd", "-d", conf.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    inetd_ = child;

    // Polls until port 514 listens. If inetd exits first it is reaped here. On timeout inetd_
    // stays set, so the cleanup stop() kills it.
    const auto deadline = std::chrono::steady_clock::now() + ReadyTimeout;
    while (!PortInUse()) {
        int status = 0;
        if (waitpid(inetd_, &status, WNOHANG) == inetd_) {
            inetd_ = -1;
            failure_ = "rsh service: inetd ended at start:\n" + log();
            return false;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            failure_ = "rsh service: inetd does not listen on 127.0.0.1:514:\n" + log();
            return false;
        }
        std::this_thread::sleep_for(PollStep);
    }
    return true;
}

// The order is descendants, then inetd, then the pid file and ~/.rhosts, and the lock last, so
// another checkout can start only after the machine is restored.
void RshService::stop() {
    if (inetd_ > 0) {
        // Each remote shell is a session leader of its own: its process group goes with it.
        // SIGTERM first, so that a login shell can run its traps (root's rc files may hold a lock
        // that every later login would wait for); SIGKILL what is left after a grace period.
        const auto signalAll = [this](int sig) {
            // The descendants are rescanned on each call, so the SIGKILL pass reaches whatever
            // survived SIGTERM. The return value says whether any were found.
            const std::vector<pid_t> left = DescendantsOf(inetd_);
            for (const pid_t pid : left) {
                const pid_t group = getpgid(pid);
                // The test's own group and groups 0 or 1 are skipped, so the test never signals
                // itself. Each pid is also signalled directly in case it left its group.
                if (group > 1 && group != getpgrp()) kill(-group, sig);
                kill(pid, sig);
            }
            return !left.empty();
        };
        // With no descendants, both the grace period and the SIGKILL pass are skipped.
        if (signalAll(SIGTERM)) {
            const auto graceEnd = std::chrono::steady_clock::now() + TermGrace;
            while (!DescendantsOf(inetd_).empty() && std::chrono::steady_clock::now() < graceEnd) {
                std::this_thread::sleep_for(PollStep);
            }
            signalAll(SIGKILL);
        }
        // SIGTERM first, then polling up to StopTimeout. waitpid returns the pid once inetd is
        // reaped, or -1 on error, and either ends the loop.
        kill(inetd_, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + StopTimeout;
        int status = 0;
        while (waitpid(inetd_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(inetd_, SIGKILL);
                waitpid(inetd_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(PollStep);
        }
        inetd_ = -1;
        std::error_code ec;
        // A failed write is swallowed so that stop(), called from the destructor, never throws.
        if (hadPidFile_) {
            try {
                WriteBytes(InetdPidFile, pidFileBytes_);
            } catch (const std::exception&) {
            }
        } else {
            fs::remove(InetdPidFile, ec);
        }
    }
    if (trustWritten_) {
        restoreTrust();
        trustWritten_ = false;
    }
    // Closing the descriptor releases the flock for the next checkout.
    if (machineLock_ >= 0) {
        close(machineLock_);
        machineLock_ = -1;
    }
}

// A saved copy wins over the absent marker. Saved present: it is renamed back over the test's file
// and any marker is removed. Only the marker present: the test's ~/.rhosts and the marker are
// deleted. Neither present: nothing changes. Errors are collected in ec and ignored.
void RshService::restoreTrust() {
    const fs::path rhosts = RootRhosts();
    const fs::path saved = Beside(rhosts, SavedSuffix);
    const fs::path absent = Beside(rhosts, AbsentSuffix);
    std::error_code ec;
    if (fs::exists(saved, ec)) {
        fs::rename(saved, rhosts, ec);
        fs::remove(absent, ec);
    } else if (fs::exists(absent, ec)) {
        fs::remove(rhosts, ec);
        fs::remove(absent, ec);
    }
}

}  // namespace quenbry::test
