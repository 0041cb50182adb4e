/*
 * A second thread, started by the constructor, holds one limit at a time under mutex_: Step and
 * Stages set a deadline, AwaitingReply and Replied move it, Transfer sets a byte-rate window fed
 * by Moved, and Idle removes the limit. The thread checks the limit at least every kCheckEvery.
 * Once the limit has passed, or Cancel was called, it calls Abort over and over until the
 * destructor sets stop_. Abort finds this process's sockets by trying handle values. It cancels
 * I/O on those connected to the server and knocks on listeners at the control connection's local
 * address.
 */
#include "platform/windows/FtpWatchdog.h"

#include <algorithm>

#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/windows/WinHandles.h"

namespace quenbry::win {

namespace {

// The longest a passed limit goes unnoticed, and the pause between two Abort rounds.
constexpr auto kCheckEvery = std::chrono::milliseconds(100);
// Socket handles are kernel handles, multiples of 4; a process of this tool holds a few hundred.
constexpr ULONG_PTR kHighestHandle = 0x10000;

class Winsock {
public:
    Winsock() { ok_ = ::WSAStartup(MAKEWORD(2, 2), &data_) == 0; }
    ~Winsock() {
        if (ok_) ::WSACleanup();
    }
    Winsock(const Winsock&) = delete;
    Winsock& operator=(const Winsock&) = delete;
    bool ok() const { return ok_; }

private:
    WSADATA data_{};
    bool ok_ = false;
};

// Wakes an accept() of the data connection: connect and leave at once. The transfer sees a data
// connection that ends before any byte.
void Knock(const sockaddr_in& listening) {
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return;
    sockaddr_in to = listening;
    if (to.sin_addr.s_addr == htonl(INADDR_ANY)) to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    ::closesocket(s);
}

}  // namespace

std::uint32_t ResolveIPv4(const char* host) {
    Winsock winsock;
    // An empty host gives 0, as an unknown one does, and a watchdog built with it can only report.
    if (!winsock.ok() || host == nullptr || *host == '\0') return 0;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) return 0;
    std::uint32_t address = 0;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
            // The first IPv4 answer wins; s_addr is already in network order, as server_ expects.
            address = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
            break;
        }
    }
    ::freeaddrinfo(found);
    return address;
}

// thread_ is the last member declared, so every other field is initialised before Run reads it.
FtpWatchdog::FtpWatchdog(std::uint32_t serverIPv4) : server_(serverIPv4), thread_([this] { Run(); }) {}

FtpWatchdog::~FtpWatchdog() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    // The thread sees stop_ at its next check, after finishing any Abort round already under way.
    thread_.join();
}

void FtpWatchdog::Step(std::chrono::milliseconds limit) {
    {
        std::lock_guard lock(mutex_);
        mode_ = Mode::Step;
        // A plain Step clears staged_, so the callback's AwaitingReply and Replied leave its
        // deadline alone.
        staged_ = false;
        deadline_ = Clock::now() + limit;
    }
    wake_.notify_all();
}

void FtpWatchdog::Stages(std::chrono::milliseconds reply, std::chrono::milliseconds afterReply,
                         std::chrono::milliseconds ceiling) {
    {
        std::lock_guard lock(mutex_);
        mode_ = Mode::Step;
        staged_ = true;
        replyLimit_ = reply;
        afterReplyLimit_ = afterReply;
        deadline_ = Clock::now() + ceiling;
    }
    wake_.notify_all();
}

void FtpWatchdog::AwaitingReply() {
    {
        std::lock_guard lock(mutex_);
        if (mode_ != Mode::Step || !staged_) return;
        deadline_ = Clock::now() + replyLimit_;
    }
    wake_.notify_all();
}

void FtpWatchdog::Replied() {
    {
        std::lock_guard lock(mutex_);
        if (mode_ != Mode::Step || !staged_) return;
        deadline_ = Clock::now() + afterReplyLimit_;
    }
    wake_.notify_all();
}

void FtpWatchdog::Transfer(std::chrono::milliseconds window, std::uint64_t minBytesPerSecond) {
    {
        std::lock_guard lock(mutex_);
        mode_ = Mode::Transfer;
        transferStart_ = Clock::now();
        window_ = window;
        // Whole seconds of the window, at least 1: 2500 ms at 1000 B/s gives 2 * 1000 = 2000
        // bytes, and 400 ms gives 1000.
        minBytes_ = minBytesPerSecond * static_cast<std::uint64_t>(std::max<std::int64_t>(1, window.count() / 1000));
        samples_.clear();
        // A zero count at the start gives the first window a baseline before any Moved call.
        samples_.emplace_back(transferStart_, 0);
    }
    wake_.notify_all();
}

void FtpWatchdog::Moved(std::uint64_t totalBytes) {
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    samples_.emplace_back(now, totalBytes);
    // Keep one sample at or before the window's start, so the bytes moved within it are known.
    while (samples_.size() > 2 && samples_[1].first <= now - window_) samples_.pop_front();
}

void FtpWatchdog::Idle() {
    std::lock_guard lock(mutex_);
    mode_ = Mode::Idle;
}

void FtpWatchdog::Cancel() {
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
    }
    wake_.notify_all();
}

bool FtpWatchdog::fired() const {
    std::lock_guard lock(mutex_);
    return fired_;
}

bool FtpWatchdog::OverdueLocked(Clock::time_point now) const {
    switch (mode_) {
        case Mode::Idle: return false;
        case Mode::Step: return now >= deadline_;
        case Mode::Transfer: {
            // The first full window after Transfer is never judged.
            if (now - transferStart_ < window_) return false;
            // Bytes moved since the window's start: the newest count less the count at that start.
            const auto windowStart = now - window_;
            std::uint64_t atStart = samples_.front().second;
            for (const auto& [when, bytes] : samples_) {
                if (when > windowStart) break;
                atStart = bytes;
            }
            // If the count was 5000 at the window's start and is 12000 now, 7000 bytes moved;
            // fewer than minBytes_ fires.
            return samples_.back().second - atStart < minBytes_;
        }
    }
    return false;
}

void FtpWatchdog::Run() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
        // fired_ only ever becomes true, so a later Idle or Step does not stop the aborting.
        if (!fired_ && OverdueLocked(Clock::now())) fired_ = true;
        if (fired_ || cancelled_) {
            // Again and again until the transfer has given up: after one cancelled call WinInet may
            // block in the next (the final reply after a data connection ends).
            lock.unlock();
            Abort();
            lock.lock();
            wake_.wait_for(lock, kCheckEvery, [this] { return stop_; });
            continue;
        }
        if (mode_ == Mode::Step) {
            // The thread wakes at the deadline itself rather than up to 100 ms after it.
            wake_.wait_until(lock, std::min(deadline_, Clock::now() + kCheckEvery));
        } else {
            wake_.wait_for(lock, kCheckEvery);
        }
    }
}

void FtpWatchdog::Abort() {
    if (server_ == 0) return;
    Winsock winsock;
    if (!winsock.ok()) return;
    sockaddr_in control{};
    bool haveControl = false;
    // Every multiple of 4 below kHighestHandle is tried; getpeername fails on values that are not
    // connected sockets.
    for (ULONG_PTR value = 4; value < kHighestHandle; value += 4) {
        const auto s = static_cast<SOCKET>(value);
        sockaddr_in peer{};
        int size = sizeof peer;
        if (::getpeername(s, reinterpret_cast<sockaddr*>(&peer), &size) == 0) {
            if (peer.sin_family != AF_INET || peer.sin_addr.s_addr != server_) continue;
            ::CancelIoEx(reinterpret_cast<HANDLE>(s), nullptr);
            // The local address of the first socket found connected to the server serves as the
            // control connection's address for the listener search.
            if (!haveControl) {
                size = sizeof control;
                haveControl = ::getsockname(s, reinterpret_cast<sockaddr*>(&control), &size) == 0;
            }
        }
    }
    if (!haveControl) return;
    // A socket listening on the control connection's own address waits for the server's data
    // connection. Cancelling that accept crashes Wine's WinInet, so it is woken by a connection.
    for (ULONG_PTR value = 4; value < kHighestHandle; value += 4) {
        const auto s = static_cast<SOCKET>(value);
        BOOL listening = FALSE;
        int size = sizeof listening;
        if (::getsockopt(s, SOL_SOCKET, SO_ACCEPTCONN, reinterpret_cast<char*>(&listening), &size) != 0 ||
            !listening) {
            continue;
        }
        sockaddr_in local{};
        size = sizeof local;
        if (::getsockname(s, reinterpret_cast<sockaddr*>(&local), &size) != 0 || local.sin_family != AF_INET) continue;
        if (local.sin_addr.s_addr != control.sin_addr.s_addr) continue;
        Knock(local);
    }
}

}  // namespace quenbry::win
