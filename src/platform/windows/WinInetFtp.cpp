#include "platform/windows/WinInetFtp.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/FtpPolicy.h"
#include "platform/windows/FtpWatchdog.h"
#include "platform/windows/WinHandles.h"

// Names (host, user, folder, file, commands) go to the A functions: they are the settings file's
// bytes (Shift_JIS from a CP932 file) and must reach the server as they are. WinInet widens an A
// name in the ANSI code page and narrows it back in the same code page when it writes the command,
// so the bytes survive; a wide name would be narrowed in the ANSI code page from text that was
// never in it. Bytes that are not text of the ANSI code page (UTF-8 names for a server that reads
// UTF-8, under code page 932) do not survive that trip: they would reach the server as other
// bytes, naming another folder or file, so such a call fails before anything is sent. Local files
// are wide paths.

namespace quenbry::win {

namespace {

constexpr DWORD kBufferSize = 64 * 1024;
constexpr DWORD kTransferFlags = INTERNET_FLAG_RELOAD | FTP_TRANSFER_TYPE_ASCII;

using std::chrono::milliseconds;

// StageLimits keeps each limit within 32 bits of milliseconds.
DWORD LimitMs(std::chrono::seconds limit) { return static_cast<DWORD>(milliseconds(limit).count()); }

// WinInet's last response text on this thread: the server's reply to the last command it sent.
std::string LastResponse() {
    DWORD error = 0;
    DWORD size = 0;
    ::InternetGetLastResponseInfoA(&error, nullptr, &size);
    if (size == 0) return {};
    std::string text(static_cast<std::size_t>(size) + 1, '\0');
    DWORD got = size + 1;
    if (!::InternetGetLastResponseInfoA(&error, text.data(), &got)) return {};
    text.resize(std::min<std::size_t>(got, text.size()));
    return text;
}

// One WinInet failure, converted once.
FtpError ErrorOf(DWORD code, const std::string& reply) {
    switch (code) {
        case ERROR_INTERNET_LOGIN_FAILURE: return FtpError::LoginRefused;
        case ERROR_INTERNET_CANNOT_CONNECT:
        case ERROR_INTERNET_NAME_NOT_RESOLVED: return FtpError::CannotConnect;
        case ERROR_INTERNET_TIMEOUT: return FtpError::TimedOut;
        case ERROR_INTERNET_EXTENDED_ERROR: return RefusalError(ReplyCode(reply));
        default: return FtpError::Other;
    }
}

// A failed call: the watchdog's verdict comes first, since every call it cancelled fails somehow.
FtpResult& Fail(FtpResult& result, const FtpWatchdog& watchdog, DWORD code) {
    if (watchdog.fired()) {
        result.error = FtpError::TimedOut;
        return result;
    }
    const std::string reply = LastReplyLine(LastResponse());
    result.error = ErrorOf(code, reply);
    if (result.error == FtpError::ServerRefused || result.error == FtpError::LoginRefused) result.reply = reply;
    return result;
}

// How often the calling thread asks the job's stop while the exchange's thread is blocked in WinInet.
constexpr auto kStopPoll = milliseconds(100);

// What the exchange's thread and the calling thread share. WinInet blocks its thread for as long as
// a server keeps it waiting, and a window's stop can only look at the window's own messages from
// the window's thread: so the exchange runs on a thread of its own, and the calling thread hands on
// its progress and asks its stop.
class Relay {
public:
    // On the exchange's thread: the newest progress, to be handed on.
    void Report(std::uint64_t done, std::uint64_t total) {
        {
            std::lock_guard lock(mutex_);
            report_ = std::make_pair(done, total);
        }
        changed_.notify_all();
    }
    // Whether the job asked to end.
    bool Stopping() const { return stopping_; }
    // The watchdog that a stop cancels; nullptr before it goes.
    void Attach(FtpWatchdog* watchdog) {
        std::lock_guard lock(mutex_);
        watchdog_ = watchdog;
        if (watchdog_ != nullptr && stopping_) watchdog_->Cancel();
    }
    void Finish() {
        {
            std::lock_guard lock(mutex_);
            over_ = true;
        }
        changed_.notify_all();
    }

    // On the calling thread: the exchange is to end now; its blocked calls are cancelled.
    void Stop() {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        if (watchdog_ != nullptr) watchdog_->Cancel();
    }
    // Waits up to `wait` for a report or the end, hands the newest report on, and says whether the
    // exchange is over.
    bool Wait(milliseconds wait, const FtpProgress& progress) {
        std::optional<std::pair<std::uint64_t, std::uint64_t>> report;
        bool over = false;
        {
            std::unique_lock lock(mutex_);
            changed_.wait_for(lock, wait, [this] { return over_ || report_.has_value(); });
            report.swap(report_);
            over = over_;
        }
        // Nothing may unwind past the exchange's thread; a progress line that cannot be shown
        // stops no transfer.
        try {
            if (report && progress) progress(report->first, report->second);
        } catch (...) {
        }
        return over;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> report_;
    bool over_ = false;
    FtpWatchdog* watchdog_ = nullptr;
    std::atomic<bool> stopping_{false};
};

// The watchdog attached to the relay for its life.
class Attached {
public:
    Attached(Relay& relay, FtpWatchdog& watchdog) : relay_(relay) { relay_.Attach(&watchdog); }
    ~Attached() { relay_.Attach(nullptr); }
    Attached(const Attached&) = delete;
    Attached& operator=(const Attached&) = delete;

private:
    Relay& relay_;
};

bool Asks(const FtpStop& stop) {
    try {
        return stop && stop();
    } catch (...) {
        return true;
    }
}

// Runs exchange on a thread of its own; progress and stop are called on this thread, stop at least
// every kStopPoll. A stop ends the call as Aborted, unless the exchange had already succeeded.
FtpResult OnItsOwnThread(const FtpProgress& progress, const FtpStop& stop,
                         const std::function<FtpResult(Relay&)>& exchange) {
    Relay relay;
    FtpResult result;
    std::thread worker([&] {
        try {
            result = exchange(relay);
        } catch (...) {
            result = FtpResult{};
        }
        relay.Finish();
    });
    bool asked = false;
    while (!relay.Wait(kStopPoll, progress)) {
        if (!asked && Asks(stop)) {
            asked = true;
            relay.Stop();
        }
    }
    worker.join();
    if (asked && !result.ok()) result.error = FtpError::Aborted;
    return result;
}

// The session and the logged-in connection, with the time limits set where WinInet takes them.
struct Connection {
    InternetHandle session;
    InternetHandle connection;
};

bool SetLimit(HINTERNET h, DWORD option, DWORD ms) {
    return ::InternetSetOptionW(h, option, &ms, sizeof ms) != FALSE;
}

// What WinInet tells of the control connection while a call runs, on the calling thread: a reply
// awaited, a reply come. The watchdog of a staged step moves its deadline by it.
void CALLBACK StatusOf(HINTERNET, DWORD_PTR context, DWORD status, LPVOID, DWORD) {
    auto* watchdog = reinterpret_cast<FtpWatchdog*>(context);
    if (watchdog == nullptr) return;
    switch (status) {
        case INTERNET_STATUS_SENDING_REQUEST:
        case INTERNET_STATUS_REQUEST_SENT:
        case INTERNET_STATUS_RECEIVING_RESPONSE: watchdog->AwaitingReply(); break;
        case INTERNET_STATUS_RESPONSE_RECEIVED: watchdog->Replied(); break;
        default: break;
    }
}

// The context WinInet hands StatusOf: nothing is called back for a context of 0.
DWORD_PTR ContextOf(FtpWatchdog& watchdog) { return reinterpret_cast<DWORD_PTR>(&watchdog); }

FtpResult Connect(const FtpLogin& login, FtpWatchdog& watchdog, Connection& c) {
    FtpResult result;
    if (login.host.empty() || login.port <= 0 || login.port > 65535) {
        result.error = FtpError::CannotConnect;
        return result;
    }
    c.session.reset(::InternetOpenW(L"quenbry", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
    if (!c.session) {
        result.error = FtpError::Other;
        return result;
    }
    const FtpStageLimits limits = StageLimits(login.timeouts);
    const DWORD reply = LimitMs(limits.reply);
    const DWORD data = LimitMs(std::max(limits.dataConnection, limits.stall));
    // The connection takes the callback over from the session.
    if (::InternetSetStatusCallbackW(c.session.get(), &StatusOf) == INTERNET_INVALID_STATUS_CALLBACK ||
        !SetLimit(c.session.get(), INTERNET_OPTION_CONNECT_TIMEOUT, reply) ||
        !SetLimit(c.session.get(), INTERNET_OPTION_RECEIVE_TIMEOUT, reply) ||
        !SetLimit(c.session.get(), INTERNET_OPTION_SEND_TIMEOUT, reply) ||
        !SetLimit(c.session.get(), INTERNET_OPTION_DATA_SEND_TIMEOUT, data) ||
        !SetLimit(c.session.get(), INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, data)) {
        result.error = FtpError::Other;
        return result;
    }
    // Connect, greeting, USER and PASS in one call: a server silent at any of them ends it within
    // one reply limit (a sound server answers all four in far less).
    watchdog.Step(limits.reply);
    // No INTERNET_FLAG_PASSIVE: the server connects back (PORT), as the servers of this tool expect.
    c.connection.reset(::InternetConnectA(c.session.get(), login.host.c_str(), static_cast<INTERNET_PORT>(login.port),
                                          login.user.bytes().c_str(), login.password.bytes().c_str(),
                                          INTERNET_SERVICE_FTP, 0, ContextOf(watchdog)));
    const DWORD error = ::GetLastError();
    watchdog.Idle();
    if (!c.connection) return Fail(result, watchdog, error);
    result.error = FtpError::None;
    return result;
}

// CWD into folder; a refusal fails the call before anything moves (the caller decides what then).
bool ChangeFolder(const FtpLogin& login, const ServerBytes& folder, FtpWatchdog& watchdog, Connection& c,
                  FtpResult& result) {
    if (folder.empty()) {
        result.folderChanged = true;
        return true;
    }
    watchdog.Step(StageLimits(login.timeouts).reply);
    const BOOL changed = ::FtpSetCurrentDirectoryA(c.connection.get(), folder.bytes().c_str());
    const DWORD error = ::GetLastError();
    watchdog.Idle();
    result.folderChanged = changed != FALSE;
    if (changed) return true;
    Fail(result, watchdog, error);
    return false;
}

InternetHandle OpenRemote(const FtpLogin& login, const ServerBytes& file, DWORD access, FtpWatchdog& watchdog,
                          Connection& c, FtpResult& result) {
    // TYPE, PORT and STOR/RETR, each answered within the reply limit; after the last reply the
    // server opens the data connection within its own limit. The status callback tells the
    // watchdog where the call is; a WinInet that told nothing would still end within the sum.
    const FtpStageLimits limits = StageLimits(login.timeouts);
    watchdog.Stages(limits.reply, limits.dataConnection, limits.reply * 3 + limits.dataConnection);
    InternetHandle remote(
        ::FtpOpenFileA(c.connection.get(), file.bytes().c_str(), access, kTransferFlags, ContextOf(watchdog)));
    const DWORD error = ::GetLastError();
    watchdog.Idle();
    if (!remote) {
        Fail(result, watchdog, error);
        // TYPE and PORT were just accepted for the same server: the refusal is STOR's or RETR's.
        if (result.error == FtpError::ServerRefused) result.transferReply = ReplyCode(result.reply);
    }
    return remote;
}

// Ends the transfer: closing the file handle ends the data connection and reads the server's
// verdict on it, which must be a positive completion.
bool FinishRemote(const FtpLogin& login, InternetHandle& remote, FtpWatchdog& watchdog, FtpResult& result) {
    watchdog.Step(StageLimits(login.timeouts).reply);
    const bool closed = remote.close();
    const DWORD error = ::GetLastError();
    watchdog.Idle();
    if (watchdog.fired()) {
        result.error = FtpError::TimedOut;
        return false;
    }
    const std::string reply = LastReplyLine(LastResponse());
    const int code = ReplyCode(reply);
    result.transferReply = code;
    if (PositiveCompletion(code)) return true;
    if (Refusal(code)) {
        result.error = FtpError::ServerRefused;
        result.reply = reply;
    } else {
        // No verdict: the control connection ended or stayed silent.
        result.error = closed ? FtpError::Other : ErrorOf(error, reply);
    }
    return false;
}

// Whether WinInet's trip through the ANSI code page gives bytes back unchanged.
bool SurvivesAnsiCodePage(const ServerBytes& name) {
    const std::string& bytes = name.bytes();
    if (bytes.empty()) return true;
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return false;
    const int length = static_cast<int>(bytes.size());
    const int wide = ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), length, nullptr, 0);
    if (wide <= 0) return false;
    std::wstring text(static_cast<std::size_t>(wide), L'\0');
    if (::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), length, text.data(), wide) != wide) {
        return false;
    }
    BOOL lossy = FALSE;
    const int narrow = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), wide, nullptr, 0, nullptr, &lossy);
    if (narrow != length || lossy) return false;
    std::string back(static_cast<std::size_t>(narrow), '\0');
    ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), wide, back.data(), narrow, nullptr, &lossy);
    return !lossy && back == bytes;
}

// The login and every name of a job, as WinInet would send them.
bool Sendable(const FtpLogin& login, std::initializer_list<const ServerBytes*> names) {
    if (!SurvivesAnsiCodePage(login.user) || !SurvivesAnsiCodePage(login.password)) return false;
    return std::all_of(names.begin(), names.end(), [](const ServerBytes* name) { return SurvivesAnsiCodePage(*name); });
}

}  // namespace

int LastReplyCode() { return ReplyCode(LastReplyLine(LastResponse())); }

namespace {

FtpResult Store(const FtpLogin& login, const FtpStoreJob& job, Relay& relay) {
    FtpResult result;
    result.afterReplies.assign(job.after.size(), 0);
    if (job.remoteFile.empty() || !Sendable(login, {&job.folder, &job.remoteFile}) ||
        !std::all_of(job.after.begin(), job.after.end(), SurvivesAnsiCodePage)) {
        return result;
    }

    UniqueHandle local(::CreateFileW(job.localFile.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    LARGE_INTEGER size{};
    if (!local || !::GetFileSizeEx(local.get(), &size) || size.QuadPart < 0) {
        result.error = FtpError::LocalFile;
        return result;
    }
    const auto total = static_cast<std::uint64_t>(size.QuadPart);

    FtpWatchdog watchdog(ResolveIPv4(login.host.c_str()));
    const Attached attached(relay, watchdog);
    Connection c;
    FtpResult connected = Connect(login, watchdog, c);
    if (!connected.ok()) {
        connected.afterReplies = result.afterReplies;
        return connected;
    }
    if (!ChangeFolder(login, job.folder, watchdog, c, result)) return result;

    InternetHandle remote = OpenRemote(login, job.remoteFile, GENERIC_WRITE, watchdog, c, result);
    if (!remote) return result;

    std::vector<char> buffer(kBufferSize);
    std::uint64_t done = 0;
    relay.Report(0, total);
    watchdog.Transfer(StageLimits(login.timeouts).stall, kStalledBelowBytesPerSecond);
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(local.get(), buffer.data(), kBufferSize, &got, nullptr)) {
            watchdog.Idle();
            result.error = FtpError::LocalFile;
            return result;
        }
        if (got == 0) break;
        DWORD offset = 0;
        while (offset < got) {
            DWORD written = 0;
            if (!::InternetWriteFile(remote.get(), buffer.data() + offset, got - offset, &written) || written == 0) {
                const DWORD error = ::GetLastError();
                watchdog.Idle();
                return Fail(result, watchdog, error == ERROR_SUCCESS ? ERROR_INTERNET_CONNECTION_ABORTED : error);
            }
            offset += written;
            done += written;
            watchdog.Moved(done);
            relay.Report(done, total);
            if (relay.Stopping()) {
                watchdog.Idle();
                result.error = FtpError::Aborted;
                return result;
            }
        }
    }
    watchdog.Idle();
    if (!FinishRemote(login, remote, watchdog, result)) return result;
    result.error = FtpError::None;

    if (!result.folderChanged) return result;
    for (std::size_t k = 0; k < job.after.size(); ++k) {
        watchdog.Step(StageLimits(login.timeouts).reply);
        // No data connection is asked for: the reply is read on the control connection.
        const BOOL sent = ::FtpCommandA(c.connection.get(), FALSE, FTP_TRANSFER_TYPE_ASCII, job.after[k].bytes().c_str(),
                                        ContextOf(watchdog), nullptr);
        const DWORD error = ::GetLastError();
        watchdog.Idle();
        if (watchdog.fired()) {
            // A server silent after the store is a failed call, as a silent reply anywhere else.
            result.error = FtpError::TimedOut;
            break;
        }
        if (!sent && error != ERROR_INTERNET_EXTENDED_ERROR) break;   // the connection is gone
        result.afterReplies[k] = LastReplyCode();
    }
    return result;
}

FtpResult Retrieve(const FtpLogin& login, const FtpRetrieveJob& job, Relay& relay) {
    FtpResult result;
    if (job.remoteFile.empty() || !Sendable(login, {&job.folder, &job.remoteFile})) return result;
    // Created before anything goes to the server: a name that is taken fails the call at once and
    // keeps what is there.
    UniqueHandle local(::CreateFileW(job.localFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!local) {
        result.error = FtpError::LocalFile;
        return result;
    }

    FtpWatchdog watchdog(ResolveIPv4(login.host.c_str()));
    const Attached attached(relay, watchdog);
    Connection c;
    FtpResult connected = Connect(login, watchdog, c);
    if (!connected.ok()) return connected;
    if (!ChangeFolder(login, job.folder, watchdog, c, result)) return result;

    InternetHandle remote = OpenRemote(login, job.remoteFile, GENERIC_READ, watchdog, c, result);
    if (!remote) return result;

    DWORD high = 0;
    const DWORD low = ::FtpGetFileSize(remote.get(), &high);
    const std::uint64_t total =
        low == INVALID_FILE_SIZE && ::GetLastError() != NO_ERROR ? 0 : (std::uint64_t(high) << 32 | low);

    std::vector<char> buffer(kBufferSize);
    std::vector<char> pending;
    pending.reserve(kBufferSize * 2);
    const auto flush = [&]() {
        std::size_t offset = 0;
        while (offset < pending.size()) {
            DWORD written = 0;
            const auto chunk = static_cast<DWORD>(std::min<std::size_t>(pending.size() - offset, ULONG_MAX));
            if (!::WriteFile(local.get(), pending.data() + offset, chunk, &written, nullptr) || written == 0) return false;
            offset += written;
        }
        pending.clear();
        return true;
    };

    std::uint64_t done = 0;
    relay.Report(0, total);
    watchdog.Transfer(StageLimits(login.timeouts).stall, kStalledBelowBytesPerSecond);
    // Wine's WinInet returns from a read only when the whole size has come: a small read keeps the
    // progress and the watchdog's samples coming on a slow line (a line just above 1 KiB/s is not
    // taken for a stalled one).
    constexpr DWORD kReadSize = 4 * 1024;
    for (;;) {
        DWORD got = 0;
        if (!::InternetReadFile(remote.get(), buffer.data(), kReadSize, &got)) {
            const DWORD error = ::GetLastError();
            watchdog.Idle();
            return Fail(result, watchdog, error);
        }
        if (watchdog.fired()) {
            watchdog.Idle();
            result.error = FtpError::TimedOut;
            return result;
        }
        if (got == 0) break;
        done += got;
        watchdog.Moved(done);
        pending.insert(pending.end(), buffer.data(), buffer.data() + got);
        if (pending.size() >= kBufferSize && !flush()) {
            watchdog.Idle();
            result.error = FtpError::LocalFile;
            return result;
        }
        relay.Report(done, total);
        if (relay.Stopping()) {
            watchdog.Idle();
            result.error = FtpError::Aborted;
            return result;
        }
    }
    watchdog.Idle();
    if (!flush() || !::FlushFileBuffers(local.get())) {
        result.error = FtpError::LocalFile;
        return result;
    }
    if (!FinishRemote(login, remote, watchdog, result)) return result;
    local.reset();
    result.error = FtpError::None;
    return result;
}

}  // namespace

FtpResult WinInetStore(const FtpLogin& login, const FtpStoreJob& job) {
    return OnItsOwnThread(job.progress, job.stop, [&](Relay& relay) { return Store(login, job, relay); });
}

FtpResult WinInetRetrieve(const FtpLogin& login, const FtpRetrieveJob& job) {
    return OnItsOwnThread(job.progress, job.stop, [&](Relay& relay) { return Retrieve(login, job, relay); });
}

}  // namespace quenbry::win
