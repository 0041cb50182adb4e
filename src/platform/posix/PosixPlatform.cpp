// The platform of the Linux build: libcurl for FTP, posix_spawn and pidfd for the remote command,
// LibreOffice Calc for the result.
#include "platform/Platform.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/posix/CalcImport.h"
#include "platform/posix/CalcLock.h"
#include "platform/posix/CurlFtp.h"
#include "platform/posix/Launcher.h"
#include "platform/posix/Process.h"

namespace quenbry {

namespace {

const std::vector<std::string> kDroppedEnvironment(kWithheldEnvironment.begin(), kWithheldEnvironment.end());

// Any of the spreadsheet's launchers leads to the folder that holds its program, "soffice".
const std::vector<std::string> kLauncherNames = {"soffice", "libreoffice", "localc"};
constexpr const char* kProgramName = "soffice";

// Debian's UNO bridge (python3-uno) is built for the system's Python only.
constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kHelperName = "quenbry-calc-seconds";

bool IsExecutable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

// The helper beside the program (the build tree), or where the package installs it
// (<prefix>/bin/quenbry-csv, <prefix>/lib/quenbry-csv/quenbry-calc-seconds); "" when neither.
std::string CalcSecondsHelper() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    for (const std::filesystem::path& candidate :
         {self.parent_path() / kHelperName, self.parent_path().parent_path() / "lib" / "quenbry-csv" / kHelperName}) {
        if (std::filesystem::is_regular_file(candidate, ec)) return candidate.string();
    }
    return {};
}

// A pipe name no other run or user shares: Calc's pipes live in one folder for everybody.
std::string CalcPipeName() {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    char tail[17];
    std::snprintf(tail, sizeof tail, "%08x%08x", random(), random());
    return "quenbry-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + "-" + tail;
}

// How often a wait without a pidfd looks whether the child has ended: soon enough that the run goes
// on without a noticeable pause, seldom enough to cost no CPU to speak of.
constexpr std::chrono::milliseconds kPollInterval{50};

bool Readable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    int rc;
    while ((rc = ::poll(&p, 1, timeoutMs)) < 0 && errno == EINTR) {
    }
    return rc > 0;
}

// flock, not fcntl: an fcntl lock belongs to the process and goes when any descriptor of the file
// is closed, a flock lock to its open file, so a second lock object in this process conflicts as
// one in another process does. Neither outlives the process; NFS emulates flock with fcntl locks.
class PosixFileLock final : public FileLock {
public:
    explicit PosixFileLock(int fd) : fd_(fd) {}
    ~PosixFileLock() override { ::close(fd_); }
    PosixFileLock(const PosixFileLock&) = delete;
    PosixFileLock& operator=(const PosixFileLock&) = delete;

private:
    int fd_;
};

LockResult LockFile(const std::filesystem::path& file, std::unique_ptr<FileLock>& lock) {
    // O_CLOEXEC: a started program (rsh, the spreadsheet) must not keep the lock after the run.
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0 && (errno == EROFS || errno == EACCES)) fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return LockResult::Unavailable;
    int rc;
    while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) < 0 && errno == EINTR) {
    }
    if (rc < 0) {
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        return held ? LockResult::HeldElsewhere : LockResult::Unavailable;
    }
    lock = std::make_unique<PosixFileLock>(fd);
    return LockResult::Locked;
}

class PosixPlatform final : public Platform {
public:
    FtpResult FtpStore(const FtpLogin& login, const FtpStoreJob& job) override { return CurlFtpStore(login, job); }

    FtpResult FtpRetrieve(const FtpLogin& login, const FtpRetrieveJob& job) override {
        return CurlFtpRetrieve(login, job);
    }

    std::int32_t StartProcess(const std::string& program, const std::vector<ServerBytes>& arguments) override {
        std::vector<std::string> argv{program};
        for (const ServerBytes& argument : arguments) {
            if (argument.bytes().find('\0') != std::string::npos) return -1;   // argv would cut it short
            argv.push_back(argument.bytes());
        }
        return SpawnDetachedProcess(argv, kDroppedEnvironment);
    }

    std::optional<int> WaitForExit(std::int32_t pid, EventWait& window) override {
        std::optional<int> status;
        int error = 0;
        const int watch = OpenProcessWatch(pid, &error);
        if (watch < 0 && error != EINVAL && error != ESRCH) {
            // No pidfd here (an older kernel, a sandbox's filter): the window sleeps between looks
            // at the child, which also reap it. An end found at the first look is one that could
            // not be watched: the pending events are handled once, as below.
            if (ReapIfEnded(pid, &status)) {
                window.WaitHandlingEvents(kNoWaitable, std::chrono::milliseconds(0));
                return status;
            }
            while (window.WaitHandlingEvents(kNoWaitable, kPollInterval)) {
                if (ReapIfEnded(pid, &status)) return status;
            }
            return std::nullopt;
        }
        if (watch < 0) {
            window.WaitHandlingEvents(kNoWaitable, std::chrono::milliseconds(0));
            return std::nullopt;
        }
        // A child still running when the window closes is left to finish the server's run by itself.
        bool ended = false;
        while (!(ended = Readable(watch, 0)) && window.WaitHandlingEvents(watch, kNoTimeout)) {
        }
        ReapIfEnded(pid, &status);
        CloseProcessWatch(watch);
        return ended ? status : std::nullopt;
    }

    bool OpenInSpreadsheet(const std::filesystem::path& csv) override {
        const std::string launcher = FindOnPath(kLauncherNames);
        if (launcher.empty()) return false;
        const std::string folder = ResolvedFolder(launcher);
        if (folder.empty()) return false;
        const std::string soffice = (std::filesystem::path(folder) / kProgramName).string();
        std::vector<std::string> args = CalcArguments(csv);
        // Calc opens the file as always; the helper, where it is installed, then shows the time
        // column's seconds through the pipe Calc is told to accept on. Its failure changes nothing
        // of what Calc shows.
        const std::string helper = CalcSecondsHelper();
        if (helper.empty() || !IsExecutable(kPython)) {
            return StartDetached(soffice, args, kDroppedEnvironment);
        }
        const std::string pipe = CalcPipeName();
        args.insert(args.end() - 1, CalcAcceptArgument(pipe));
        if (!StartDetached(soffice, args, kDroppedEnvironment)) return false;
        std::error_code ec;
        const std::filesystem::path full = std::filesystem::absolute(csv, ec);
        StartDetached(kPython, {helper, pipe, ec ? csv.string() : full.string()}, kDroppedEnvironment);
        return true;
    }

    ReplaceResult ReplaceFile(const std::filesystem::path& from, const std::filesystem::path& to) override {
        // Calc reads a file once and shows what it read: a file replaced under it would leave the
        // operator looking at the last result while the run reports this one, and starting Calc on
        // the same name only brings that older document forward.
        if (CalcHasOpen(to)) return ReplaceResult::InUse;
        // rename() replaces a link at `to` itself, never what it points to.
        return std::rename(from.c_str(), to.c_str()) == 0 ? ReplaceResult::Done : ReplaceResult::Failed;
    }

    LockResult TryLockFile(const std::filesystem::path& file, std::unique_ptr<FileLock>& lock) override {
        return LockFile(file, lock);
    }
};

class PollWait final : public EventWait {
public:
    bool WaitHandlingEvents(Waitable what, std::chrono::milliseconds timeout) override {
        const int ms = timeout < std::chrono::milliseconds(0) ? -1 : static_cast<int>(timeout.count());
        if (what == kNoWaitable) {
            if (ms > 0) Readable(-1, ms);
            return true;
        }
        Readable(static_cast<int>(what), ms);
        return true;
    }
};

}  // namespace

Platform& Platform::Default() {
    static PosixPlatform platform;
    return platform;
}

EventWait& BlockingWait() {
    static PollWait wait;
    return wait;
}

}  // namespace quenbry
