// rsh.exe: the BSD rsh protocol over Winsock, for the Windows program. Under Wine a Linux rsh
// client cannot be waited on, and a Windows PC today has no rsh client, so the program starts this one
// and waits for it like any Windows process.
//
//   rsh [-n] [-l USER] HOST [-n] [-l USER] COMMAND...
//
// The command is the remaining arguments joined with single blanks, as the Linux client sends
// it; the remote shell splits it again. -n is accepted and changes nothing: this client never
// forwards its standard input (the remote command reads end-of-file at once).
// With no separate channel for standard error, the server sends the remote command's standard error
// on the one connection: it arrives on standard output, mixed with the output (the Linux client
// drops it).
// The words' bytes: the Windows program hands them over as bytes already in the server's encoding,
// one per UTF-16 unit of the same value (U+0001-U+00FF), and says so with QUENBRY_ARGUMENT_BYTES=1
// in our environment: each unit is then taken back as the byte it stands for, so the server gets
// exactly what the program encoded, Shift_JIS or UTF-8, whatever the code page here. A unit above
// U+00FF then is refused. Started by hand (no such variable), the words are text and are sent in
// the ANSI code page.
// Exit status: 0 when the server ran the command, whatever the command itself did, and when the
// server refused the login by answering with ordinary output; 1 when the connection cannot be made,
// the server refuses with an error status (its message goes to standard error) or the arguments
// are wrong.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* RshService = "514";
constexpr int FirstReservedPort = 1023;   // tried downwards, as rresvport() does
constexpr int LastReservedPort = 512;
// A host that does not answer must not keep the operator waiting forever. Only the connection and
// the server's answer to the login are limited: the remote command itself may run for long.
constexpr int ConnectSeconds = 30;
constexpr std::size_t MaxMessageBytes = 4096;

int Fail(const std::string& message) {
    std::fprintf(stderr, "rsh: %s\n", message.c_str());
    std::fflush(stderr);
    return 1;
}

std::string WinsockErrorText(int code) {
    const char* text = nullptr;
    switch (code) {
        case WSAECONNREFUSED: text = "connection refused"; break;
        case WSAETIMEDOUT: text = "timed out"; break;
        case WSAEHOSTUNREACH: text = "host unreachable"; break;
        case WSAENETUNREACH: text = "network unreachable"; break;
        case WSAECONNRESET: text = "connection reset by peer"; break;
        case WSAECONNABORTED: text = "connection aborted"; break;
        case WSAEADDRINUSE: text = "address in use"; break;
        case WSAEACCES: text = "permission denied"; break;
        case WSAEADDRNOTAVAIL: text = "address not available"; break;
        case WSAHOST_NOT_FOUND: text = "host not found"; break;
        case WSATRY_AGAIN: text = "host name lookup failed for now"; break;
        case WSANO_DATA: text = "host has no address"; break;
        default: break;
    }
    const std::string number = "Winsock error " + std::to_string(code);
    return text != nullptr ? std::string(text) + " (" + number + ")" : number;
}

// Wide text as bytes of the ANSI code page (932 on a Japanese PC). The server compares the user
// names with .rhosts and hands the command to its shell as bytes; the program that starts rsh.exe
// takes those strings from Quenbry.ini in that code page, so converting back reproduces the file's
// bytes. A character the code page cannot hold is refused rather than sent as '?', which the remote
// shell would read as a pattern.
std::optional<std::string> ToAnsi(const std::wstring& wide) {
    if (wide.empty()) return std::string();
    const UINT codePage = GetACP();
    // UTF-8 as the ANSI code page takes no default-character flag; it reports bad input itself.
    const bool utf8 = codePage == CP_UTF8;
    const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL lossy = FALSE;
    BOOL* lossyOut = utf8 ? nullptr : &lossy;
    const int length = static_cast<int>(wide.size());
    const int size = WideCharToMultiByte(codePage, flags, wide.data(), length, nullptr, 0, nullptr, lossyOut);
    if (size <= 0 || lossy) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (WideCharToMultiByte(codePage, flags, wide.data(), length, bytes.data(), size, nullptr, lossyOut) != size ||
        lossy) {
        return std::nullopt;
    }
    return bytes;
}

// Whether the words are bytes one per unit (see the top of this file).
bool ArgumentsAreBytes() {
    wchar_t value[4] = {};
    const DWORD size = GetEnvironmentVariableW(L"QUENBRY_ARGUMENT_BYTES", value, 4);
    return size == 1 && value[0] == L'1';
}

std::optional<std::string> UnitsAsBytes(const std::wstring& wide) {
    std::string bytes;
    bytes.reserve(wide.size());
    for (const wchar_t unit : wide) {
        if (unit == 0 || unit > 0xFF) return std::nullopt;
        bytes += static_cast<char>(static_cast<unsigned char>(unit));
    }
    return bytes;
}

// A word as the bytes the server gets.
std::optional<std::string> WireBytes(const std::wstring& wide, bool argumentBytes) {
    return argumentBytes ? UnitsAsBytes(wide) : ToAnsi(wide);
}

// What a refused word could not be written in, for the message.
std::string WordsKind(bool argumentBytes) {
    return argumentBytes ? std::string("bytes (QUENBRY_ARGUMENT_BYTES=1)") : "code page " + std::to_string(GetACP());
}

struct Arguments {
    std::wstring host;
    std::wstring remoteUser;
    std::vector<std::wstring> command;
};

std::optional<Arguments> Parse(int argc, wchar_t** argv, std::string& error) {
    Arguments args;
    int i = 1;
    // Options may come before and after the host; the first other word after the host starts the
    // command, whose own options ("ls -l") are left alone.
    while (i < argc) {
        const std::wstring word = argv[i];
        if (word == L"-n") {
            ++i;
        } else if (word == L"-l") {
            if (i + 1 >= argc) {
                error = "option -l needs a user name";
                return std::nullopt;
            }
            args.remoteUser = argv[i + 1];
            i += 2;
        } else if (word.size() > 2 && word.compare(0, 2, L"-l") == 0) {
            args.remoteUser = word.substr(2);
            ++i;
        } else if (args.host.empty()) {
            if (!word.empty() && word[0] == L'-') {
                error = "unknown option " + ToAnsi(word).value_or("-?");
                return std::nullopt;
            }
            args.host = word;
            ++i;
        } else {
            break;
        }
    }
    for (; i < argc; ++i) args.command.emplace_back(argv[i]);
    if (args.host.empty() || args.command.empty()) {
        error = "usage: rsh [-n] [-l user] host [-n] [-l user] command...";
        return std::nullopt;
    }
    return args;
}

class Winsock {
public:
    Winsock() {
        WSADATA data;
        started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    ~Winsock() {
        if (started_) WSACleanup();
    }
    Winsock(const Winsock&) = delete;
    Winsock& operator=(const Winsock&) = delete;
    bool started() const { return started_; }

private:
    bool started_ = false;
};

class Socket {
public:
    Socket() = default;
    explicit Socket(SOCKET s) : s_(s) {}
    ~Socket() { reset(); }
    Socket(Socket&& other) noexcept : s_(other.s_) { other.s_ = INVALID_SOCKET; }
    Socket& operator=(Socket&& other) noexcept {
        if (this != &other) {
            reset();
            s_ = other.s_;
            other.s_ = INVALID_SOCKET;
        }
        return *this;
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    SOCKET get() const { return s_; }
    bool valid() const { return s_ != INVALID_SOCKET; }
    void reset() {
        if (s_ != INVALID_SOCKET) closesocket(s_);
        s_ = INVALID_SOCKET;
    }

private:
    SOCKET s_ = INVALID_SOCKET;
};

struct AddrInfoFree {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

bool SetBlocking(SOCKET s, bool blocking) {
    u_long nonBlocking = blocking ? 0 : 1;
    return ioctlsocket(s, FIONBIO, &nonBlocking) == 0;
}

// Waits until s can be read (or, with forWrite, until a pending connect has ended). Returns 0 when
// ready, WSAETIMEDOUT after the time limit, or the Winsock error.
int WaitFor(SOCKET s, bool forWrite, int seconds) {
    fd_set ready;
    fd_set failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(s, &ready);
    FD_SET(s, &failed);
    timeval limit{};
    limit.tv_sec = seconds;
    // A failed connect shows in the exception set; on a connected socket that set means urgent data,
    // which is not an error, so it is watched for the connect only.
    const int n = select(0, forWrite ? nullptr : &ready, forWrite ? &ready : nullptr, forWrite ? &failed : nullptr,
                         &limit);
    if (n == SOCKET_ERROR) return WSAGetLastError();
    if (n == 0) return WSAETIMEDOUT;
    if (forWrite) {
        int error = 0;
        int size = sizeof error;
        if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) == SOCKET_ERROR) {
            return WSAGetLastError();
        }
        if (error != 0) return error;
        if (FD_ISSET(s, &failed)) return WSAECONNREFUSED;
    }
    return 0;
}

// A socket bound to a reserved port of the address's family: in.rshd believes the user names only
// from a client that could bind one.
Socket BindReserved(const addrinfo& address, int& port, int& error) {
    for (; port >= LastReservedPort; --port) {
        Socket s(socket(address.ai_family, SOCK_STREAM, IPPROTO_TCP));
        if (!s.valid()) {
            error = WSAGetLastError();
            return Socket();
        }
        sockaddr_storage local{};
        int localSize = 0;
        if (address.ai_family == AF_INET6) {
            auto* v6 = reinterpret_cast<sockaddr_in6*>(&local);
            v6->sin6_family = AF_INET6;
            v6->sin6_addr = in6addr_any;
            v6->sin6_port = htons(static_cast<u_short>(port));
            localSize = sizeof(sockaddr_in6);
        } else {
            auto* v4 = reinterpret_cast<sockaddr_in*>(&local);
            v4->sin_family = AF_INET;
            v4->sin_addr.s_addr = htonl(INADDR_ANY);
            v4->sin_port = htons(static_cast<u_short>(port));
            localSize = sizeof(sockaddr_in);
        }
        if (bind(s.get(), reinterpret_cast<const sockaddr*>(&local), localSize) == 0) return s;
        error = WSAGetLastError();
    }
    return Socket();
}

// Connects to one address from a reserved port. A port whose earlier connection to the same server
// still lingers (TIME_WAIT) binds but cannot connect: the next port down is tried, as rcmd() does.
Socket ConnectReserved(const addrinfo& address, std::string& failure) {
    int port = FirstReservedPort;
    int error = 0;
    while (port >= LastReservedPort) {
        Socket s = BindReserved(address, port, error);
        if (!s.valid()) {
            failure = port < LastReservedPort
                          ? "no reserved port (512-1023) could be bound: " + WinsockErrorText(error)
                          : "cannot make a socket: " + WinsockErrorText(error);
            return Socket();
        }
        --port;
        if (!SetBlocking(s.get(), false)) {
            failure = "cannot make a socket: " + WinsockErrorText(WSAGetLastError());
            return Socket();
        }
        error = 0;
        if (connect(s.get(), address.ai_addr, static_cast<int>(address.ai_addrlen)) == SOCKET_ERROR) {
            error = WSAGetLastError();
            if (error == WSAEWOULDBLOCK) error = WaitFor(s.get(), true, ConnectSeconds);
        }
        if (error == WSAEADDRINUSE || error == WSAEADDRNOTAVAIL) continue;
        if (error != 0) {
            failure = "cannot connect to port 514: " + WinsockErrorText(error);
            return Socket();
        }
        if (!SetBlocking(s.get(), true)) {
            failure = "cannot use the connection: " + WinsockErrorText(WSAGetLastError());
            return Socket();
        }
        return s;
    }
    failure = "no reserved port (512-1023) could connect: " + WinsockErrorText(error);
    return Socket();
}

bool SendAll(SOCKET s, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const int n = send(s, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
        if (n == SOCKET_ERROR || n == 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// The name in.rshd looks for in the server account's .rhosts beside the client's host: under Wine
// the Unix user, on a Windows PC the operator's logon name (which .rhosts must then list).
std::string LocalUser() {
    wchar_t name[257] = {};   // UNLEN + 1
    DWORD size = sizeof name / sizeof name[0];
    if (!GetUserNameW(name, &size) || name[0] == L'\0') return std::string();
    return ToAnsi(name).value_or(std::string());
}

int Run(int argc, wchar_t** argv) {
    std::string error;
    const std::optional<Arguments> args = Parse(argc, argv, error);
    if (!args) return Fail(error);

    const bool argumentBytes = ArgumentsAreBytes();
    const std::optional<std::string> host = WireBytes(args->host, argumentBytes);
    if (!host) return Fail("the host name cannot be written as " + WordsKind(argumentBytes));
    std::string command;
    for (const std::wstring& word : args->command) {
        const std::optional<std::string> bytes = WireBytes(word, argumentBytes);
        if (!bytes) {
            return Fail(*host + ": the command holds a character that cannot be written as " +
                        WordsKind(argumentBytes));
        }
        if (!command.empty()) command += ' ';
        command += *bytes;
    }
    std::string remoteUser;
    if (!args->remoteUser.empty()) {
        const std::optional<std::string> bytes = WireBytes(args->remoteUser, argumentBytes);
        if (!bytes) return Fail("the user name cannot be written as " + WordsKind(argumentBytes));
        remoteUser = *bytes;
    }
    // Without a name of its own the client claims the remote account's: the tool logs in as root,
    // which the server trusts from its own hosts.
    std::string localUser = LocalUser();
    if (localUser.empty()) localUser = remoteUser;
    if (remoteUser.empty()) remoteUser = localUser;
    if (remoteUser.empty()) return Fail(*host + ": no user name (use -l user)");

    if (_setmode(_fileno(stdout), _O_BINARY) == -1) return Fail("cannot write standard output as bytes");

    const Winsock winsock;
    if (!winsock.started()) return Fail("Winsock does not start");

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    const int lookup = getaddrinfo(host->c_str(), RshService, &hints, &found);
    if (lookup != 0) return Fail(*host + ": " + WinsockErrorText(lookup));
    const std::unique_ptr<addrinfo, AddrInfoFree> addresses(found);

    Socket connection;
    std::string failure;
    for (const addrinfo* address = addresses.get(); address != nullptr && !connection.valid();
         address = address->ai_next) {
        connection = ConnectReserved(*address, failure);
    }
    if (!connection.valid()) return Fail(*host + ": " + failure);
    const SOCKET s = connection.get();

    // No port for a separate standard error channel: the server then sends everything on this one.
    std::string request("0", 2);
    request += localUser;
    request += '\0';
    request += remoteUser;
    request += '\0';
    request += command;
    request += '\0';
    if (!SendAll(s, request)) return Fail(*host + ": cannot send the command: " + WinsockErrorText(WSAGetLastError()));
    // The remote command's standard input ends here, as with the Linux client's -n.
    if (shutdown(s, SD_SEND) == SOCKET_ERROR) {
        return Fail(*host + ": cannot end the command's input: " + WinsockErrorText(WSAGetLastError()));
    }

    const int waited = WaitFor(s, false, ConnectSeconds);
    if (waited != 0) return Fail(*host + ": no answer to the login: " + WinsockErrorText(waited));
    char status = 0;
    const int got = recv(s, &status, 1, 0);
    if (got == SOCKET_ERROR) return Fail(*host + ": " + WinsockErrorText(WSAGetLastError()));
    if (got == 0) return Fail(*host + ": the server closed the connection before answering the login");
    if (status != '\0') {
        // The server's reason, up to its newline.
        std::string message;
        char c = 0;
        while (message.size() < MaxMessageBytes && recv(s, &c, 1, 0) == 1 && c != '\n') message += c;
        if (message.empty()) message = "the server refused the command";
        std::fprintf(stderr, "%s\n", message.c_str());
        std::fflush(stderr);
        return 1;
    }

    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const int n = recv(s, buffer.data(), static_cast<int>(buffer.size()), 0);
        if (n == 0) break;
        if (n == SOCKET_ERROR) {
            const int readError = WSAGetLastError();
            std::fflush(stdout);
            return Fail(*host + ": " + WinsockErrorText(readError));
        }
        if (std::fwrite(buffer.data(), 1, static_cast<std::size_t>(n), stdout) != static_cast<std::size_t>(n)) {
            return Fail("cannot write standard output");
        }
    }
    if (std::fflush(stdout) != 0) return Fail("cannot write standard output");
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) { return Run(argc, argv); }
