/*
 * Opens the non-blocking TCP connection that libssh2 runs on under POSIX, and checks a key file's
 * mode bits. The constructor resolves the name and tries each address through ConnectOne until one
 * connects, all of them against one shared deadline. Wait and signal let the session sleep on the
 * descriptor. Rearm does nothing because poll reports readiness for as long as it lasts, so data
 * that arrives before a wait is not missed.
 */
#include "ssh/SshSocket.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace quenbry::ssh {

namespace {

// One address: a connect that returns at once, then waits for it within the time left.
int ConnectOne(const addrinfo& a, std::chrono::steady_clock::time_point deadline) {
    // SOCK_NONBLOCK makes connect return at once with EINPROGRESS, and SOCK_CLOEXEC keeps the
    // descriptor out of programs started by exec.
    const int fd = ::socket(a.ai_family, a.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a.ai_protocol);
    if (fd < 0) return -1;
    if (::connect(fd, a.ai_addr, a.ai_addrlen) == 0) return fd;
    if (errno == EINPROGRESS) {
        for (;;) {
            // Worked out again on each pass, so a retry after EINTR waits only for the time left:
            // a 3000 ms deadline with 1200 ms used leaves 1800.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{fd, POLLOUT, 0};
            const int n = ::poll(&p, 1, static_cast<int>(left.count()));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            int error = 0;
            socklen_t size = sizeof error;
            // Writable only means the attempt has ended; SO_ERROR tells a success from a refusal.
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0) return fd;
            break;
        }
    }
    ::close(fd);
    return -1;
}

}  // namespace

SshSocket::SshSocket(const std::string& host, std::int32_t port, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return;
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, &::freeaddrinfo);
    // Every address shares the one deadline, so a slow first address can leave no time for the
    // next.
    for (const addrinfo* a = found; a != nullptr && socket_ < 0; a = a->ai_next) socket_ = ConnectOne(*a, deadline);
}

SshSocket::~SshSocket() {
    if (socket_ >= 0) ::close(static_cast<int>(socket_));
}

bool SshSocket::ok() const { return socket_ >= 0; }

Waitable SshSocket::signal() const { return socket_; }

void SshSocket::Rearm() {}

void SshSocket::Wait(bool read, bool write, std::chrono::milliseconds timeout) const {
    if (socket_ < 0) return;
    short events = 0;
    if (read || !write) events |= POLLIN;
    if (write) events |= POLLOUT;
    pollfd p{static_cast<int>(socket_), events, 0};
    // An interrupted wait returns early; the caller looks at the time itself.
    ::poll(&p, 1, static_cast<int>(timeout.count()));
}

void SshSocket::Shutdown() {
    if (socket_ >= 0) ::shutdown(static_cast<int>(socket_), SHUT_RDWR);
}

bool KeyFileIsPrivate(const std::filesystem::path& file) {
    struct stat st{};
    if (::stat(file.c_str(), &st) != 0) return false;
    // Mode 0600 passes; 0640 fails on the group read bit.
    return S_ISREG(st.st_mode) && (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

}  // namespace quenbry::ssh
