/*
 * The Windows side of the socket. Each object starts Winsock for itself, tries each resolved
 * address with a non-blocking connect bounded by one deadline, and ties the connected socket to an
 * event that is set on reading or on close. Wait uses select on the socket itself, and Rearm
 * resets the event before the session reads. KeyFileIsPrivate walks the file's DACL and refuses
 * any allow entry that grants read to anyone but the owner, SYSTEM, Administrators or
 * creator-owner.
 */
#include "ssh/SshSocket.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <memory>

namespace quenbry::ssh {

namespace {

SOCKET ConnectOne(const addrinfo& a, std::chrono::steady_clock::time_point deadline) {
    const SOCKET s = ::socket(a.ai_family, a.ai_socktype, a.ai_protocol);
    if (s == INVALID_SOCKET) return INVALID_SOCKET;
    u_long nonBlocking = 1;
    // FIONBIO makes connect return WSAEWOULDBLOCK instead of blocking; when it cannot be set, the
    // socket is closed.
    if (::ioctlsocket(s, FIONBIO, &nonBlocking) == 0) {
        if (::connect(s, a.ai_addr, static_cast<int>(a.ai_addrlen)) == 0) return s;
        if (::WSAGetLastError() == WSAEWOULDBLOCK) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() > 0) {
                fd_set writable;
                fd_set failed;
                FD_ZERO(&writable);
                FD_ZERO(&failed);
                FD_SET(s, &writable);
                FD_SET(s, &failed);
                // The milliseconds left are split for timeval: 2500 ms becomes 2 s and 500000 µs.
                timeval tv{static_cast<long>(left.count() / 1000), static_cast<long>((left.count() % 1000) * 1000)};
                // select counts ready entries across all sets, so a result of 1 with the socket
                // writable means connected and not also failed.
                if (::select(0, nullptr, &writable, &failed, &tv) == 1 && FD_ISSET(s, &writable)) return s;
            }
        }
    }
    ::closesocket(s);
    return INVALID_SOCKET;
}

// Read access in an ACL entry, in any of its spellings.
constexpr ACCESS_MASK kReadRights = FILE_READ_DATA | GENERIC_READ | GENERIC_ALL;

bool IsWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) { return ::IsWellKnownSid(sid, type) != FALSE; }

}  // namespace

SshSocket::SshSocket(const std::string& host, std::int32_t port, std::chrono::milliseconds timeout) {
    WSADATA data;
    // started_ pairs this start with WSACleanup in the destructor, even when the connect fails
    // later on.
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) return;
    started_ = true;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return;
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, &::freeaddrinfo);
    SOCKET s = INVALID_SOCKET;
    for (const addrinfo* a = found; a != nullptr && s == INVALID_SOCKET; a = a->ai_next) s = ConnectOne(*a, deadline);
    if (s == INVALID_SOCKET) return;
    // The event that a wait sleeps on; it keeps the socket non-blocking, as libssh2 wants it.
    const WSAEVENT event = ::WSACreateEvent();
    // When either step fails, both are released and socket_ stays -1, so ok() is false.
    if (event == WSA_INVALID_EVENT || ::WSAEventSelect(s, event, FD_READ | FD_CLOSE) != 0) {
        if (event != WSA_INVALID_EVENT) ::WSACloseEvent(event);
        ::closesocket(s);
        return;
    }
    // Stored only once every step has succeeded, so ok() implies a usable event too.
    socket_ = static_cast<std::intptr_t>(s);
    event_ = reinterpret_cast<std::intptr_t>(event);
}

SshSocket::~SshSocket() {
    if (socket_ != -1) ::closesocket(static_cast<SOCKET>(socket_));
    if (event_ != 0) ::WSACloseEvent(reinterpret_cast<WSAEVENT>(event_));
    // WSACleanup comes last, after the socket and the event are gone.
    if (started_) ::WSACleanup();
}

bool SshSocket::ok() const { return socket_ != -1; }

Waitable SshSocket::signal() const { return event_; }

// Reset before the reads: a read that finds nothing re-arms FD_READ, so data that comes after it
// sets the event again and the wait cannot miss it.
void SshSocket::Rearm() {
    if (event_ != 0) ::WSAResetEvent(reinterpret_cast<WSAEVENT>(event_));
}

void SshSocket::Wait(bool read, bool write, std::chrono::milliseconds timeout) const {
    if (socket_ == -1) return;
    const SOCKET s = static_cast<SOCKET>(socket_);
    fd_set readable;
    fd_set writable;
    fd_set failed;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    if (read || !write) FD_SET(s, &readable);
    if (write) FD_SET(s, &writable);
    // A connection reset shows here rather than as readable.
    FD_SET(s, &failed);
    // The same split as in ConnectOne: 1500 ms becomes 1 s and 500000 µs.
    timeval tv{static_cast<long>(timeout.count() / 1000), static_cast<long>((timeout.count() % 1000) * 1000)};
    ::select(0, &readable, &writable, &failed, &tv);
}

void SshSocket::Shutdown() {
    if (socket_ != -1) ::shutdown(static_cast<SOCKET>(socket_), SD_BOTH);
}

bool KeyFileIsPrivate(const std::filesystem::path& file) {
    std::error_code ec;
    // A directory or a missing file counts as not private; ec keeps the check from throwing.
    if (!std::filesystem::is_regular_file(file, ec)) return false;
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                &owner, nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    // The owner and the DACL point into this descriptor and stay valid only while held lives.
    const std::unique_ptr<void, decltype(&::LocalFree)> held(descriptor, &::LocalFree);
    // No list at all grants everyone everything.
    if (dacl == nullptr) return false;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!::GetAce(dacl, i, &entry)) return false;
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        // Deny entries and other types are skipped: only allow entries can grant read.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        if ((allowed->Mask & kReadRights) == 0) continue;
        // The SID is stored inside the entry, starting at SidStart.
        PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        if (owner != nullptr && ::EqualSid(sid, owner)) continue;
        if (IsWellKnown(sid, WinLocalSystemSid) || IsWellKnown(sid, WinBuiltinAdministratorsSid) ||
            IsWellKnown(sid, WinCreatorOwnerSid)) {
            continue;
        }
        return false;
    }
    // Every entry has passed; an empty list grants no one anything.
    return true;
}

}  // namespace quenbry::ssh
