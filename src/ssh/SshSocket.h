#pragma once
// What differs per OS under the SSH transport: the TCP connection that libssh2 runs on, and
// whether a key file is the owner's alone. Defined in posix/ and windows/.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/Platform.h"   // Waitable

namespace quenbry::ssh {

// A non-blocking TCP connection to host:port, closed with the object.
class SshSocket {
public:
    // Connects within timeout; !ok() when the name is unknown, nothing answers or time runs out.
    SshSocket(const std::string& host, std::int32_t port, std::chrono::milliseconds timeout);
    ~SshSocket();
    SshSocket(const SshSocket&) = delete;
    SshSocket& operator=(const SshSocket&) = delete;

    bool ok() const;
    // The socket as libssh2 takes it (int on POSIX, SOCKET on Windows).
    std::intptr_t native() const { return socket_; }
    // Signalled when data arrives (POSIX: the descriptor itself; Windows: an event).
    Waitable signal() const;
    // Called before the session reads without blocking, so that data arriving from then on
    // signals again (Windows resets its event; nothing on POSIX).
    void Rearm();
    // Sleeps until the socket can be read (read) or written (write), or timeout has passed; both
    // false waits for reading. What a call that libssh2 could not finish at once waits for.
    void Wait(bool read, bool write, std::chrono::milliseconds timeout) const;
    // Ends the connection both ways, the socket itself kept until the object goes: from then on
    // every read and write fails at once, so nothing waits for the peer any more.
    void Shutdown();

private:
    std::intptr_t socket_ = -1;
#ifdef _WIN32
    std::intptr_t event_ = 0;
    bool started_ = false;      // Winsock started for this object
#endif
};

// Whether file is a plain file that no one but its owner (and the system's administrators) may
// read: on POSIX no mode bit for group or others; on Windows no ACL entry granting read to others.
bool KeyFileIsPrivate(const std::filesystem::path& file);

}  // namespace quenbry::ssh
