#pragma once
// The time limits of one WinInet FTP connection, kept by a second thread.
//
// WinInet on Windows applies INTERNET_OPTION_*_TIMEOUT, and they are set; but Wine's WinInet waits
// a fixed 30 s for every reply, without limit for the data connection, and forever on a data
// connection that goes silent, and InternetCloseHandle from another thread does not interrupt any
// of it. So when a limit passes, the watchdog cancels the blocked socket calls itself: CancelIoEx
// on every socket of this process connected to the server's address (the control and the data
// connection), and a connection of its own to a socket listening for the server's data
// connection, which ends that wait as if the server had come and gone. The transfer then fails and
// is reported as TimedOut.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

namespace quenbry::win {

class FtpWatchdog {
public:
    // serverIPv4 in network order; 0 when unknown (then nothing can be cancelled, only reported).
    explicit FtpWatchdog(std::uint32_t serverIPv4);
    ~FtpWatchdog();
    FtpWatchdog(const FtpWatchdog&) = delete;
    FtpWatchdog& operator=(const FtpWatchdog&) = delete;

    // The next step (a reply, the data connection) must be done within `limit`.
    void Step(std::chrono::milliseconds limit);
    // The next step is one call of several commands that ends waiting for the server's data
    // connection: each awaited reply must come within `reply` (from AwaitingReply), and after a
    // reply the server has `afterReply` (from Replied) for what comes next. Until the library tells
    // either, the whole call has `ceiling`.
    void Stages(std::chrono::milliseconds reply, std::chrono::milliseconds afterReply,
                std::chrono::milliseconds ceiling);
    // Told by the library's status callback, on the transferring thread; nothing outside Stages.
    void AwaitingReply();
    void Replied();
    // Data moves from now on: the step fails when fewer than minBytesPerSecond * window bytes moved
    // in the last `window` (a sliding window, so one slow read alone fails nothing).
    void Transfer(std::chrono::milliseconds window, std::uint64_t minBytesPerSecond);
    void Moved(std::uint64_t totalBytes);
    // No limit until the next Step or Transfer.
    void Idle();
    // From another thread: cancels the blocked socket calls now and on until the watchdog goes, as
    // a passed limit does, but fired() stays false. For a transfer that its job asked to end.
    void Cancel();

    bool fired() const;

private:
    using Clock = std::chrono::steady_clock;
    void Run();
    bool OverdueLocked(Clock::time_point now) const;
    void Abort();

    const std::uint32_t server_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool fired_ = false;
    bool cancelled_ = false;
    enum class Mode { Idle, Step, Transfer } mode_ = Mode::Idle;
    Clock::time_point deadline_{};
    bool staged_ = false;   // a Stages step: the callback's news move the deadline
    std::chrono::milliseconds replyLimit_{0};
    std::chrono::milliseconds afterReplyLimit_{0};
    Clock::time_point transferStart_{};
    std::chrono::milliseconds window_{0};
    std::uint64_t minBytes_ = 0;
    std::deque<std::pair<Clock::time_point, std::uint64_t>> samples_;
    std::thread thread_;
};

// The IPv4 address of host (a name or dotted address) in network order, 0 when not found.
std::uint32_t ResolveIPv4(const char* host);

}  // namespace quenbry::win
