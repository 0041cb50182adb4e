// The Windows build's Platform: WinInet FTP, CreateProcess, Excel, MoveFileEx.
#include <map>
#include <mutex>

#include "platform/Platform.h"
#include "platform/windows/WinHandles.h"
#include "platform/windows/WinInetFtp.h"
#include "platform/windows/WindowsProcess.h"
#include "platform/windows/WindowsSpreadsheet.h"

// windows.h names the A/W pair of the system's ReplaceFile with a macro; here it is Platform's.
#undef ReplaceFile

namespace quenbry {

namespace {

DWORD Milliseconds(std::chrono::milliseconds timeout) {
    if (timeout < std::chrono::milliseconds::zero()) return INFINITE;
    return timeout.count() >= static_cast<long long>(INFINITE) ? INFINITE - 1 : static_cast<DWORD>(timeout.count());
}

// LockFileEx on a handle of our own: the lock belongs to that handle, so a second handle in this
// process conflicts as one in another process does, and the system releases it when the process
// ends. The file is shared for reading, writing and deletion, so that only the lock decides.
class WindowsFileLock final : public FileLock {
public:
    explicit WindowsFileLock(win::UniqueHandle file) : file_(std::move(file)) {}

private:
    win::UniqueHandle file_;   // closing the handle releases the lock
};

LockResult LockFile(const std::filesystem::path& file, std::unique_ptr<FileLock>& lock) {
    win::UniqueHandle handle(::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                           FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle) return LockResult::Unavailable;
    OVERLAPPED whole{};
    if (!::LockFileEx(handle.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
        return ::GetLastError() == ERROR_LOCK_VIOLATION ? LockResult::HeldElsewhere : LockResult::Unavailable;
    }
    lock = std::make_unique<WindowsFileLock>(std::move(handle));
    return LockResult::Locked;
}

class WindowsPlatform final : public Platform {
public:
    FtpResult FtpStore(const FtpLogin& login, const FtpStoreJob& job) override { return win::WinInetStore(login, job); }

    FtpResult FtpRetrieve(const FtpLogin& login, const FtpRetrieveJob& job) override {
        return win::WinInetRetrieve(login, job);
    }

    std::int32_t StartProcess(const std::string& program, const std::vector<ServerBytes>& arguments) override {
        win::StartedProcess started = win::StartDetached(program, arguments);
        if (started.pid < 0) return -1;
        std::lock_guard lock(mutex_);
        // An id can come back once its process has ended; the handle of that one is no longer wanted.
        started_[started.pid] = std::move(started.process);
        return started.pid;
    }

    std::optional<int> WaitForExit(std::int32_t pid, EventWait& window) override {
        if (pid <= 0) return std::nullopt;
        win::UniqueHandle process = Take(pid);
        // A process we did not start: its end can be waited for, its status is not ours to judge.
        const bool ours = static_cast<bool>(process);
        if (!process) {
            process.reset(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)));
        }
        if (!process) return std::nullopt;
        for (;;) {
            const DWORD state = ::WaitForSingleObject(process.get(), 0);
            if (state == WAIT_OBJECT_0) break;
            if (state != WAIT_TIMEOUT) return std::nullopt;   // no longer a handle to wait on
            if (!window.WaitHandlingEvents(reinterpret_cast<Waitable>(process.get()), kNoTimeout)) {
                return std::nullopt;   // closed: a process left running is not ours to end
            }
        }
        DWORD code = 0;
        if (!ours || !::GetExitCodeProcess(process.get(), &code)) return std::nullopt;
        return static_cast<int>(code);
    }

    bool OpenInSpreadsheet(const std::filesystem::path& csv) override { return win::OpenInSpreadsheet(csv); }

    ReplaceResult ReplaceFile(const std::filesystem::path& from, const std::filesystem::path& to) override {
        if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return ReplaceResult::Done;
        }
        switch (::GetLastError()) {
            // Another program has `to` open without sharing its deletion (a spreadsheet showing it).
            case ERROR_SHARING_VIOLATION:
            case ERROR_ACCESS_DENIED:
            case ERROR_LOCK_VIOLATION: return ReplaceResult::InUse;
            default: return ReplaceResult::Failed;
        }
    }

    LockResult TryLockFile(const std::filesystem::path& file, std::unique_ptr<FileLock>& lock) override {
        return LockFile(file, lock);
    }

private:
    win::UniqueHandle Take(std::int32_t pid) {
        std::lock_guard lock(mutex_);
        const auto found = started_.find(pid);
        if (found == started_.end()) return {};
        win::UniqueHandle handle = std::move(found->second);
        started_.erase(found);
        return handle;
    }

    std::mutex mutex_;
    std::map<std::int32_t, win::UniqueHandle> started_;
};

class BlockingEventWait final : public EventWait {
public:
    bool WaitHandlingEvents(Waitable what, std::chrono::milliseconds timeout) override {
        const DWORD ms = Milliseconds(timeout);
        if (what == kNoWaitable) {
            ::Sleep(ms);
        } else {
            ::WaitForSingleObject(reinterpret_cast<HANDLE>(what), ms);
        }
        return true;
    }
};

}  // namespace

Platform& Platform::Default() {
    static WindowsPlatform platform;
    return platform;
}

EventWait& BlockingWait() {
    static BlockingEventWait wait;
    return wait;
}

}  // namespace quenbry
