#include "ssh/Libssh2Connector.h"

#include <libssh2.h>
#include <libssh2_sftp.h>
#ifdef _WIN32
#include <openssl/crypto.h>
#endif

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>
#include <vector>

#include "ssh/SshSocket.h"

namespace quenbry::ssh {

namespace {

namespace fs = std::filesystem;
using std::chrono::duration_cast;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr std::int32_t kDefaultPort = 22;
// Large reads let libssh2 keep several SFTP requests in flight: what makes it as fast as sftp(1).
constexpr std::size_t kTransferBlock = 1024 * 1024;
constexpr long kNewFileMode = 0644;
// How long a transfer waits for the server before it asks again whether to stop: a close of the
// window ends it within about this.
constexpr milliseconds kStopAskEvery{100};
// A command that ends by a signal reports no exit status; it did not succeed.
constexpr int kStatusOfSignal = 255;

std::string ReadWhole(const fs::path& file, bool& ok) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ok = !in.bad() && in.is_open();
    return bytes;
}

// The host as OpenSSH writes it in known_hosts: bare on port 22, else "[host]:port".
std::string KnownHostName(const std::string& host, std::int32_t port) {
    return port == kDefaultPort ? host : "[" + host + "]:" + std::to_string(port);
}

struct KeyType {
    int hostKeyType;   // LIBSSH2_HOSTKEY_TYPE_*
    int knownHostBit;  // LIBSSH2_KNOWNHOST_KEY_*
    const char* name;  // as known_hosts spells it
};

constexpr KeyType kKeyTypes[] = {
    {LIBSSH2_HOSTKEY_TYPE_ED25519, LIBSSH2_KNOWNHOST_KEY_ED25519, "ssh-ed25519"},
    {LIBSSH2_HOSTKEY_TYPE_ECDSA_256, LIBSSH2_KNOWNHOST_KEY_ECDSA_256, "ecdsa-sha2-nistp256"},
    {LIBSSH2_HOSTKEY_TYPE_ECDSA_384, LIBSSH2_KNOWNHOST_KEY_ECDSA_384, "ecdsa-sha2-nistp384"},
    {LIBSSH2_HOSTKEY_TYPE_ECDSA_521, LIBSSH2_KNOWNHOST_KEY_ECDSA_521, "ecdsa-sha2-nistp521"},
    {LIBSSH2_HOSTKEY_TYPE_RSA, LIBSSH2_KNOWNHOST_KEY_SSHRSA, "ssh-rsa"},
};

const KeyType* FindKeyType(int hostKeyType) {
    for (const KeyType& t : kKeyTypes) {
        if (t.hostKeyType == hostKeyType) return &t;
    }
    return nullptr;
}

class KnownHosts {
public:
    explicit KnownHosts(LIBSSH2_SESSION* session) : hosts_(libssh2_knownhost_init(session)) {}
    ~KnownHosts() {
        if (hosts_ != nullptr) libssh2_knownhost_free(hosts_);
    }
    KnownHosts(const KnownHosts&) = delete;
    KnownHosts& operator=(const KnownHosts&) = delete;

    // Line by line: a line libssh2 cannot read (a comment, a marker, a key type it lacks) is
    // skipped rather than ending the reading, as OpenSSH does.
    bool Read(const fs::path& file) {
        if (hosts_ == nullptr) return false;
        std::error_code ec;
        if (!fs::exists(file, ec)) return !ec;
        bool ok = false;
        const std::string bytes = ReadWhole(file, ok);
        if (!ok) return false;
        std::size_t start = 0;
        while (start < bytes.size()) {
            std::size_t end = bytes.find('\n', start);
            if (end == std::string::npos) end = bytes.size();
            std::string line = bytes.substr(start, end - start);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty() && line[0] != '#') {
                libssh2_knownhost_readline(hosts_, line.c_str(), line.size(), LIBSSH2_KNOWNHOST_FILE_OPENSSH);
            }
            start = end + 1;
        }
        return true;
    }

    int Check(const std::string& host, std::int32_t port, const char* key, std::size_t size, const KeyType& type) {
        libssh2_knownhost* found = nullptr;
        return libssh2_knownhost_checkp(
            hosts_, host.c_str(), port, key, size,
            LIBSSH2_KNOWNHOST_TYPE_PLAIN | LIBSSH2_KNOWNHOST_KEYENC_RAW | type.knownHostBit, &found);
    }

private:
    LIBSSH2_KNOWNHOSTS* hosts_;
};

// Appends one line, never rewriting what the file holds.
bool AddKnownHost(const fs::path& file, const std::string& name, const KeyType& type, const std::string& key) {
    std::string padded = UnpaddedBase64(key);
    while (padded.size() % 4 != 0) padded += '=';
    bool readable = false;
    const std::string before = ReadWhole(file, readable);
    std::ofstream out(file, std::ios::binary | std::ios::app);
    if (!out) return false;
    if (!before.empty() && before.back() != '\n') out << '\n';
    out << name << ' ' << type.name << ' ' << padded << '\n';
    out.flush();
    return static_cast<bool>(out);
}

class Libssh2Session final : public SshSession {
public:
    Libssh2Session(std::unique_ptr<SshSocket> socket, const FtpTimeouts& timeouts)
        : socket_(std::move(socket)), timeouts_(timeouts), session_(libssh2_session_init()) {}

    ~Libssh2Session() override {
        if (session_ == nullptr) return;
        // Nothing in the goodbye is worth a wait on a server that may have gone: what can go out at
        // once goes, then the connection is shut. A channel's close that waits for the server's
        // answer would otherwise keep "again" for an answer, and libssh2 would free nothing of the
        // session; with the connection shut that wait fails at once and the session frees its
        // channels (the SFTP one takes the SFTP session with it).
        if (channel_ != nullptr) libssh2_channel_free(channel_);
        if (sftp_ != nullptr) libssh2_sftp_shutdown(sftp_);
        libssh2_session_disconnect(session_, "done");
        socket_->Shutdown();
        libssh2_session_free(session_);
    }

    SshConnectError Open(const SshLogin& login, HostKeyPrompt& prompt, const FtpStop& stop) {
        if (session_ == nullptr) return SshConnectError::Other;
        // Never blocking: every wait is this object's own (Await), so that it can be ended.
        libssh2_session_set_blocking(session_, 0);
        const auto socket = static_cast<libssh2_socket_t>(socket_->native());
        if (!AwaitCode([&] { return libssh2_session_handshake(session_, socket); }, Reply(), stop)) {
            return SshConnectError::Other;
        }
        if (const SshConnectError e = CheckHostKey(login, prompt); e != SshConnectError::None) return e;
        bool readable = false;
        const std::string key = ReadWhole(login.key, readable);
        if (!readable || key.empty()) return SshConnectError::LoginRefused;
        if (!AwaitCode(
                [&] {
                    return libssh2_userauth_publickey_frommemory(session_, login.user.data(), login.user.size(),
                                                                 nullptr, 0, key.data(), key.size(), nullptr);
                },
                Reply(), stop)) {
            return given_up_ ? SshConnectError::Other : SshConnectError::LoginRefused;
        }
        return AwaitPointer(sftp_, [&] { return libssh2_sftp_init(session_); }, Reply(), stop) ? SshConnectError::None
                                                                                                : SshConnectError::Other;
    }

    RemoteEntry Look(const std::string& path, const FtpStop& stop) override {
        LIBSSH2_SFTP_ATTRIBUTES attrs{};
        int rc = 0;
        if (!AwaitResult(
                rc,
                [&] {
                    return libssh2_sftp_stat_ex(sftp_, path.data(), static_cast<unsigned>(path.size()),
                                                LIBSSH2_SFTP_STAT, &attrs);
                },
                Reply(), stop)) {
            return RemoteEntry::Unknown;
        }
        if (rc == 0) {
            const bool folder = (attrs.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS) != 0 && LIBSSH2_SFTP_S_ISDIR(attrs.permissions);
            return folder ? RemoteEntry::Folder : RemoteEntry::File;
        }
        if (rc == LIBSSH2_ERROR_SFTP_PROTOCOL && libssh2_sftp_last_error(sftp_) == LIBSSH2_FX_NO_SUCH_FILE) {
            return RemoteEntry::Absent;
        }
        return RemoteEntry::Unknown;
    }

    bool Store(const fs::path& local, const std::string& path, const FtpProgress& progress,
               const FtpStop& stop) override {
        std::ifstream in(local, std::ios::binary);
        if (!in) return false;
        std::error_code ec;
        const std::uint64_t total = fs::file_size(local, ec);
        SftpFile file(*this);
        if (!AwaitPointer(
                file.handle,
                [&] {
                    return libssh2_sftp_open_ex(sftp_, path.data(), static_cast<unsigned>(path.size()),
                                                LIBSSH2_FXF_WRITE | LIBSSH2_FXF_CREAT | LIBSSH2_FXF_TRUNC, kNewFileMode,
                                                LIBSSH2_SFTP_OPENFILE);
                },
                Reply(), stop)) {
            return false;
        }
        std::vector<char> block(kTransferBlock);
        std::uint64_t done = 0;
        bool ok = true;
        while (ok && in) {
            in.read(block.data(), static_cast<std::streamsize>(block.size()));
            const std::size_t got = static_cast<std::size_t>(in.gcount());
            if (in.bad()) ok = false;
            for (std::size_t sent = 0; ok && sent < got;) {
                ssize_t n = 0;
                ok = AwaitResult(
                         n, [&] { return libssh2_sftp_write(file.handle, block.data() + sent, got - sent); },
                         Stall(), stop) &&
                     n > 0;
                if (ok) {
                    sent += static_cast<std::size_t>(n);
                    done += static_cast<std::uint64_t>(n);
                    if (progress) progress(done, total);
                }
            }
        }
        // The close is the server's word that the file is written.
        return file.Close(stop) && ok;
    }

    bool Remove(const std::string& path, const FtpStop& stop) override {
        return AwaitCode([&] { return libssh2_sftp_unlink_ex(sftp_, path.data(), static_cast<unsigned>(path.size())); },
                         Reply(), stop);
    }

    bool Retrieve(const std::string& path, const fs::path& local, const FtpProgress& progress,
                  const FtpStop& stop) override {
        std::error_code ec;
        if (fs::exists(local, ec) || ec) return false;
        SftpFile file(*this);
        if (!AwaitPointer(
                file.handle,
                [&] {
                    return libssh2_sftp_open_ex(sftp_, path.data(), static_cast<unsigned>(path.size()),
                                                LIBSSH2_FXF_READ, 0, LIBSSH2_SFTP_OPENFILE);
                },
                Reply(), stop)) {
            return false;
        }
        LIBSSH2_SFTP_ATTRIBUTES attrs{};
        if (!AwaitCode([&] { return libssh2_sftp_fstat_ex(file.handle, &attrs, 0); }, Reply(), stop)) attrs.flags = 0;
        if (given_up_) return false;
        const std::uint64_t total = (attrs.flags & LIBSSH2_SFTP_ATTR_SIZE) != 0 ? attrs.filesize : 0;
        bool ok = false;
        {
            std::ofstream out(local, std::ios::binary | std::ios::trunc);
            if (out) {
                std::vector<char> block(kTransferBlock);
                std::uint64_t done = 0;
                for (;;) {
                    ssize_t n = 0;
                    if (!AwaitResult(
                            n, [&] { return libssh2_sftp_read(file.handle, block.data(), block.size()); }, Stall(),
                            stop)) {
                        break;
                    }
                    if (n == 0) {
                        ok = true;
                        break;
                    }
                    if (n < 0) break;
                    out.write(block.data(), n);
                    if (!out) break;
                    done += static_cast<std::uint64_t>(n);
                    if (progress) progress(done, total);
                }
                out.close();
                ok = ok && !out.fail();
            }
        }
        // What was read is whole; the close's answer adds nothing to it.
        file.Close(stop);
        if (!ok) fs::remove(local, ec);
        return ok;
    }

    bool StartCommand(const std::string& commandLine) override {
        if (!AwaitPointer(channel_, [&] { return libssh2_channel_open_session(session_); }, Reply(), {})) return false;
        if (!AwaitCode([&] { return libssh2_channel_exec(channel_, commandLine.c_str()); }, Reply(), {})) return false;
        // Its standard input is empty, as through rsh.
        return AwaitCode([&] { return libssh2_channel_send_eof(channel_); }, Reply(), {});
    }

    RemoteCommandState PollCommand() override {
        if (channel_ == nullptr) return ended_ ? RemoteCommandState::Ended : RemoteCommandState::Lost;
        if (given_up_) return RemoteCommandState::Lost;
        socket_->Rearm();
        const RemoteCommandState state = Drain();
        if (state != RemoteCommandState::Ended) return state;
        // The status comes before the close; the close itself is a courtesy.
        if (AwaitCode([&] { return libssh2_channel_close(channel_); }, Reply(), {})) {
            AwaitCode([&] { return libssh2_channel_wait_closed(channel_); }, Reply(), {});
        }
        char* signal = nullptr;
        libssh2_channel_get_exit_signal(channel_, &signal, nullptr, nullptr, nullptr, nullptr, nullptr);
        exitStatus_ = signal != nullptr ? kStatusOfSignal : libssh2_channel_get_exit_status(channel_);
        if (signal != nullptr) libssh2_free(session_, signal);
        libssh2_channel_free(channel_);
        channel_ = nullptr;
        ended_ = true;
        return RemoteCommandState::Ended;
    }

    int ExitStatus() const override { return ended_ ? exitStatus_ : -1; }

    Waitable Signal() const override { return socket_->signal(); }

private:
    // Reads and drops what the command writes until nothing is left to read; Ended at its end.
    RemoteCommandState Drain() {
        char sink[16384];
        for (;;) {
            bool more = false;
            for (const int stream : {0, SSH_EXTENDED_DATA_STDERR}) {
                const ssize_t n = libssh2_channel_read_ex(channel_, stream, sink, sizeof sink);
                if (n > 0) more = true;
                if (n < 0 && n != LIBSSH2_ERROR_EAGAIN) return RemoteCommandState::Lost;
            }
            if (libssh2_channel_eof(channel_) != 0) return RemoteCommandState::Ended;
            if (!more) return RemoteCommandState::Running;
        }
    }

    SshConnectError CheckHostKey(const SshLogin& login, HostKeyPrompt& prompt) {
        std::size_t size = 0;
        int type = 0;
        const char* key = libssh2_session_hostkey(session_, &size, &type);
        const KeyType* keyType = FindKeyType(type);
        const char* hash = libssh2_hostkey_hash(session_, LIBSSH2_HOSTKEY_HASH_SHA256);
        if (key == nullptr || keyType == nullptr || hash == nullptr) return SshConnectError::Other;
        const std::string fingerprint = "SHA256:" + UnpaddedBase64(std::string(hash, 32));

        KnownHosts known(session_);
        if (!known.Read(login.knownHosts)) return SshConnectError::Other;
        switch (known.Check(login.host, login.port, key, size, *keyType)) {
            case LIBSSH2_KNOWNHOST_CHECK_MATCH: return SshConnectError::None;
            case LIBSSH2_KNOWNHOST_CHECK_MISMATCH:
                prompt.ReportChangedHost(ChangedHostMessage(login.host, login.port, fingerprint));
                return SshConnectError::HostKeyChanged;
            case LIBSSH2_KNOWNHOST_CHECK_NOTFOUND:
                if (!prompt.TrustNewHost(NewHostMessage(login.host, login.port, fingerprint))) {
                    return SshConnectError::HostRefused;
                }
                return AddKnownHost(login.knownHosts, KnownHostName(login.host, login.port), *keyType,
                                    std::string(key, size))
                           ? SshConnectError::None
                           : SshConnectError::Other;
            default: return SshConnectError::Other;
        }
    }

    milliseconds Reply() const { return duration_cast<milliseconds>(timeouts_.reply); }
    milliseconds Stall() const { return duration_cast<milliseconds>(timeouts_.stall); }

    // Runs one libssh2 call, which with the session never blocking answers "again" (attempt returns
    // true then) until it is done, and in between waits for the socket as libssh2 says, asking stop
    // (may be empty) at least every kStopAskEvery. False when limit passed first or stop said so;
    // after a stop the session is given up: libssh2 is left in the middle of an exchange that only
    // the same call may finish, so no later call talks to the server, and none waits.
    template <typename Attempt>
    bool Await(Attempt attempt, milliseconds limit, const FtpStop& stop) {
        if (given_up_) return false;
        const auto deadline = steady_clock::now() + limit;
        for (;;) {
            const bool again = attempt();
            const auto now = steady_clock::now();
            if (now >= nextAsk_) {
                nextAsk_ = now + kStopAskEvery;
                if (stop && stop()) {
                    given_up_ = true;
                    return false;
                }
            }
            if (!again) return true;
            if (now >= deadline) return false;
            const int directions = libssh2_session_block_directions(session_);
            const auto wake = std::min(deadline, nextAsk_);
            socket_->Wait((directions & LIBSSH2_SESSION_BLOCK_INBOUND) != 0,
                          (directions & LIBSSH2_SESSION_BLOCK_OUTBOUND) != 0,
                          std::max(milliseconds(1), std::chrono::ceil<milliseconds>(wake - now)));
        }
    }

    // A call that answers with a number, "again" among them: true when result holds its last
    // answer, which is not "again".
    template <typename Result, typename Call>
    bool AwaitResult(Result& result, Call call, milliseconds limit, const FtpStop& stop) {
        return Await(
            [&] {
                result = call();
                return result == LIBSSH2_ERROR_EAGAIN;
            },
            limit, stop);
    }

    // A call that answers with a code: true when it ended with 0.
    template <typename Call>
    bool AwaitCode(Call call, milliseconds limit, const FtpStop& stop) {
        int rc = 0;
        return AwaitResult(rc, call, limit, stop) && rc == 0;
    }

    // A call that answers with a handle, null on failure and when it would block: true when result
    // received one.
    template <typename Handle, typename Call>
    bool AwaitPointer(Handle*& result, Call call, milliseconds limit, const FtpStop& stop) {
        return Await(
                   [&] {
                       result = call();
                       return result == nullptr && libssh2_session_last_errno(session_) == LIBSSH2_ERROR_EAGAIN;
                   },
                   limit, stop) &&
               result != nullptr;
    }

    // An open SFTP file, closed with the object unless Close() was asked first.
    class SftpFile {
    public:
        explicit SftpFile(Libssh2Session& session) : session_(session) {}
        ~SftpFile() { Close({}); }
        SftpFile(const SftpFile&) = delete;
        SftpFile& operator=(const SftpFile&) = delete;

        // True when the server confirmed the close. A session given up leaves the handle as it is:
        // closing it would mean a wait on the transfer that was just abandoned, and the handle goes
        // with the session's end.
        bool Close(const FtpStop& stop) {
            if (handle == nullptr || session_.given_up_) return false;
            LIBSSH2_SFTP_HANDLE* const closing = handle;
            handle = nullptr;
            return session_.AwaitCode([&] { return libssh2_sftp_close_handle(closing); }, session_.Reply(), stop);
        }

        LIBSSH2_SFTP_HANDLE* handle = nullptr;

    private:
        Libssh2Session& session_;
    };

    std::unique_ptr<SshSocket> socket_;
    FtpTimeouts timeouts_;
    LIBSSH2_SESSION* session_;
    LIBSSH2_SFTP* sftp_ = nullptr;
    LIBSSH2_CHANNEL* channel_ = nullptr;
    bool ended_ = false;
    int exitStatus_ = -1;
    bool given_up_ = false;
    steady_clock::time_point nextAsk_{};
};

}  // namespace

Libssh2Connector::Libssh2Connector() {
    static std::once_flag started;
    std::call_once(started, [] {
#ifdef _WIN32
        // The static OpenSSL would otherwise look for a configuration file at a path of the
        // machine it was built on.
        OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
#endif
        libssh2_init(0);
    });
}

std::unique_ptr<SshSession> Libssh2Connector::Connect(const SshLogin& login, HostKeyPrompt& prompt,
                                                      const FtpStop& stop, SshConnectError& error) {
    auto socket = std::make_unique<SshSocket>(login.host, login.port, duration_cast<milliseconds>(login.timeouts.reply));
    if (!socket->ok()) {
        error = SshConnectError::CannotConnect;
        return nullptr;
    }
    auto session = std::make_unique<Libssh2Session>(std::move(socket), login.timeouts);
    error = session->Open(login, prompt, stop);
    if (error != SshConnectError::None) return nullptr;
    return session;
}

bool Libssh2Connector::KeyIsPrivate(const fs::path& key) { return KeyFileIsPrivate(key); }

}  // namespace quenbry::ssh
