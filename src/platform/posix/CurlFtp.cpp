#include "platform/posix/CurlFtp.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <curl/curl.h>

#include "platform/FtpPolicy.h"

namespace quenbry {

namespace {

// The curl tool's buffer; libcurl's 16 kB default is about 15 % slower on a long download.
constexpr long kBufferSize = 102400;
// How often the job's stop is asked while libcurl waits for the server.
constexpr int kStopPollMs = 100;

struct EasyCleanup {
    void operator()(CURL* h) const noexcept { curl_easy_cleanup(h); }
};
struct UrlCleanup {
    void operator()(CURLU* u) const noexcept { curl_url_cleanup(u); }
};
struct CurlFree {
    void operator()(char* p) const noexcept { curl_free(p); }
};
struct SlistFree {
    void operator()(curl_slist* l) const noexcept { curl_slist_free_all(l); }
};

class CommandList {
public:
    bool append(const std::string& command) {
        curl_slist* head = curl_slist_append(list_.get(), command.c_str());
        if (head == nullptr) return false;
        (void)list_.release();
        list_.reset(head);
        return true;
    }
    curl_slist* get() const { return list_.get(); }

private:
    std::unique_ptr<curl_slist, SlistFree> list_;
};

using DataCallback = std::size_t (*)(char*, std::size_t, std::size_t, void*);
using TraceCallback = int (*)(CURL*, curl_infotype, char*, std::size_t, void*);
using XferInfoCallback = int (*)(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

bool Set(CURL* h, CURLoption option, long value) { return curl_easy_setopt(h, option, value) == CURLE_OK; }
bool Set(CURL* h, CURLoption option, const char* value) { return curl_easy_setopt(h, option, value) == CURLE_OK; }
bool Set(CURL* h, CURLoption option, void* value) { return curl_easy_setopt(h, option, value) == CURLE_OK; }
bool Set(CURL* h, CURLoption option, DataCallback value) { return curl_easy_setopt(h, option, value) == CURLE_OK; }
bool Set(CURL* h, CURLoption option, TraceCallback value) { return curl_easy_setopt(h, option, value) == CURLE_OK; }
bool Set(CURL* h, CURLoption option, XferInfoCallback value) { return curl_easy_setopt(h, option, value) == CURLE_OK; }

bool GlobalInit() {
    static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
    return init == CURLE_OK;
}

std::size_t ReadFromFile(char* buffer, std::size_t size, std::size_t count, void* userp) {
    auto* file = static_cast<std::FILE*>(userp);
    const std::size_t got = std::fread(buffer, size, count, file);
    // fread's 0 is both the end and a failure (a folder opened as a file reads as EISDIR).
    if (got == 0 && std::ferror(file)) return CURL_READFUNC_ABORT;
    return got;
}

std::size_t WriteToFile(char* data, std::size_t size, std::size_t count, void* userp) {
    return std::fwrite(data, size, count, static_cast<std::FILE*>(userp));
}

// The control connection, read from libcurl's trace into the reply log: libcurl tells whether a
// quoted command failed only as a failed transfer, and not at all for a command whose failure it
// was told to ignore; and it reads the size a 150 reply announces only when it may trust the
// length, which it is told not to (type A).
int Trace(CURL*, curl_infotype type, char* data, std::size_t size, void* userp) {
    auto* log = static_cast<FtpReplyLog*>(userp);
    if (type == CURLINFO_HEADER_OUT) log->Sent(std::string(data, size));
    if (type == CURLINFO_HEADER_IN) log->Received(std::string_view(data, size));
    return 0;
}

// Hands libcurl's progress to the job's: the bytes of this transfer's direction, and the total
// that is known (the local file's size for a store, the announced size for a retrieve).
class ProgressRelay {
public:
    ProgressRelay(const FtpProgress& progress, const FtpStop& stop, bool store, std::uint64_t storeTotal,
                  const FtpReplyLog& control)
        : progress_(progress), stop_(stop), store_(store), storeTotal_(storeTotal), control_(control) {}

    static int Report(void* userp, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
        auto* relay = static_cast<ProgressRelay*>(userp);
        const curl_off_t now = relay->store_ ? uploaded : downloaded;
        const std::uint64_t done = now > 0 ? static_cast<std::uint64_t>(now) : 0;
        const std::uint64_t total = relay->store_ ? relay->storeTotal_ : relay->control_.Announced();
        // Nothing may unwind through libcurl; a progress line that cannot be shown stops no transfer.
        try {
            if (relay->progress_) relay->progress_(done, total);
        } catch (...) {
        }
        return relay->Stopping() ? 1 : 0;
    }

    // Whether the job asks to end; once asked, it stays asked.
    bool Stopping() {
        if (stopped_ || !stop_) return stopped_;
        try {
            stopped_ = stop_();
        } catch (...) {
            stopped_ = true;
        }
        return stopped_;
    }

private:
    const FtpProgress& progress_;
    const FtpStop& stop_;
    bool stopped_ = false;
    bool store_;
    std::uint64_t storeTotal_;
    const FtpReplyLog& control_;
};

// Reports to relay while the transfer runs; nothing when the job wants no progress.
bool SetProgress(CURL* h, const FtpProgress& progress, const FtpStop& stop, ProgressRelay& relay) {
    if (!progress && !stop) return true;
    return Set(h, CURLOPT_XFERINFOFUNCTION, &ProgressRelay::Report) &&
           Set(h, CURLOPT_XFERINFODATA, static_cast<void*>(&relay)) && Set(h, CURLOPT_NOPROGRESS, 0L);
}

// One transfer: the handle and what it points to; the handle is declared last so that it goes
// first, while everything it refers to still lives.
struct Transfer {
    std::unique_ptr<CURLU, UrlCleanup> url{curl_url()};
    CommandList beforeTransfer;   // QUOTE: before anything of the transfer itself
    CommandList typeAscii;        // PREQUOTE: after libcurl's own TYPE, just before STOR/RETR
    CommandList afterTransfer;    // POSTQUOTE
    FtpReplyLog control;
    std::unique_ptr<CURL, EasyCleanup> easy{curl_easy_init()};
};

// The URL path is the bare file name with every byte escaped ("/" too), so with NOCWD the
// server gets exactly `file` in STOR/RETR in whatever folder the quoted CWD left.
bool SetUrl(Transfer& t, const FtpLogin& login, const ServerBytes& name) {
    const std::string& file = name.bytes();
    if (!t.url || file.empty() || file.size() > 0x7fffffff) return false;
    std::unique_ptr<char, CurlFree> escaped(
        curl_easy_escape(t.easy.get(), file.data(), static_cast<int>(file.size())));
    if (!escaped) return false;
    const std::string path = std::string("/") + escaped.get();
    const std::string port = std::to_string(login.port);
    return curl_url_set(t.url.get(), CURLUPART_SCHEME, "ftp", 0) == CURLUE_OK &&
           curl_url_set(t.url.get(), CURLUPART_HOST, login.host.c_str(), 0) == CURLUE_OK &&
           curl_url_set(t.url.get(), CURLUPART_PORT, port.c_str(), 0) == CURLUE_OK &&
           curl_url_set(t.url.get(), CURLUPART_PATH, path.c_str(), 0) == CURLUE_OK &&
           Set(t.easy.get(), CURLOPT_CURLU, static_cast<void*>(t.url.get()));
}

bool Prepare(Transfer& t, const FtpLogin& login, const ServerBytes& folder, const ServerBytes& file) {
    CURL* h = t.easy.get();
    if (h == nullptr || login.host.empty()) return false;
    if (!SetUrl(t, login, file)) return false;
    // The type is set by hand after libcurl's TYPE I: libcurl's own type A rewrites line ends on
    // Linux (LF to CR LF going out, CR LF to LF coming in), and the wire must carry the file's
    // CR LF as they are, in both directions.
    if (!t.typeAscii.append("TYPE A")) return false;
    // A refused CWD fails the transfer before anything is moved (QUOTE errors end it).
    if (!folder.empty() && !t.beforeTransfer.append("CWD " + folder.bytes())) return false;
    const FtpStageLimits limits = StageLimits(login.timeouts);
    const auto ms = [](std::chrono::seconds limit) {
        return static_cast<long>(std::chrono::milliseconds(limit).count());
    };
    // The trace goes to the control log alone: libcurl writes nothing to standard error then.
    return Set(h, CURLOPT_DEBUGFUNCTION, &Trace) &&
           Set(h, CURLOPT_DEBUGDATA, static_cast<void*>(&t.control)) && Set(h, CURLOPT_VERBOSE, 1L) &&
           Set(h, CURLOPT_PROTOCOLS_STR, "ftp") && Set(h, CURLOPT_NOSIGNAL, 1L) &&
           Set(h, CURLOPT_USERNAME, login.user.bytes().c_str()) &&
           Set(h, CURLOPT_PASSWORD, login.password.bytes().c_str()) &&
           // Active mode, announced with PORT from the control connection's own address.
           Set(h, CURLOPT_FTPPORT, "-") && Set(h, CURLOPT_FTP_USE_EPRT, 0L) &&
           Set(h, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD)) &&
           Set(h, CURLOPT_QUOTE, static_cast<void*>(t.beforeTransfer.get())) &&
           Set(h, CURLOPT_PREQUOTE, static_cast<void*>(t.typeAscii.get())) &&
           // A SIZE would count binary bytes, which a converting server's type A exceeds.
           Set(h, CURLOPT_IGNORE_CONTENT_LENGTH, 1L) &&
           Set(h, CURLOPT_CONNECTTIMEOUT_MS, ms(limits.reply)) &&
           Set(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(limits.reply.count())) &&
           Set(h, CURLOPT_ACCEPTTIMEOUT_MS, ms(limits.dataConnection)) &&
           Set(h, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(kStalledBelowBytesPerSecond)) &&
           Set(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stall.count()));
}

struct FileClose {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileClose>;

// A file created new for writing: never one that is there already, never through a link.
File CreateNew(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    File file(::fdopen(fd, "wb"));
    if (!file) ::close(fd);
    return file;
}

FtpError Convert(CURLcode code) {
    switch (code) {
        case CURLE_OK: return FtpError::None;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT: return FtpError::CannotConnect;
        case CURLE_LOGIN_DENIED: return FtpError::LoginRefused;
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_FTP_ACCEPT_TIMEOUT: return FtpError::TimedOut;
        case CURLE_ABORTED_BY_CALLBACK: return FtpError::Aborted;
        case CURLE_READ_ERROR:
        case CURLE_WRITE_ERROR: return FtpError::LocalFile;
        case CURLE_REMOTE_FILE_NOT_FOUND:
        case CURLE_UPLOAD_FAILED:
        case CURLE_QUOTE_ERROR:
        case CURLE_FTP_COULDNT_RETR_FILE:
        case CURLE_REMOTE_ACCESS_DENIED: return FtpError::ServerRefused;
        default: return FtpError::Other;
    }
}

FtpResult Finish(CURLcode code) {
    FtpResult result;
    result.error = Convert(code);
    return result;
}

// The same, with the server's words where it refused.
FtpResult Finish(CURLcode code, const FtpReplyLog& control) {
    FtpResult result = Finish(code);
    if (result.error == FtpError::ServerRefused || result.error == FtpError::LoginRefused) {
        result.reply = control.LastReply();
    }
    return result;
}

struct MultiCleanup {
    void operator()(CURLM* m) const noexcept { curl_multi_cleanup(m); }
};

// curl_easy_perform, but with the job's stop asked at least every kStopPoll while libcurl waits
// (its progress callback alone comes only once a second when nothing moves).
CURLcode Perform(CURL* h, ProgressRelay& relay) {
    std::unique_ptr<CURLM, MultiCleanup> multi(curl_multi_init());
    if (!multi || curl_multi_add_handle(multi.get(), h) != CURLM_OK) return CURLE_FAILED_INIT;
    CURLcode code = CURLE_OK;
    bool done = false;
    while (!done) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            code = CURLE_FAILED_INIT;
            break;
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == h) {
                code = message->data.result;
                done = true;
            }
        }
        if (done) break;
        if (relay.Stopping()) {
            code = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        if (curl_multi_poll(multi.get(), nullptr, 0, kStopPollMs, nullptr) != CURLM_OK) {
            code = CURLE_FAILED_INIT;
            break;
        }
    }
    if (code != CURLE_OK) {
        // A failed transfer ends its connection without asking anything more: libcurl would send
        // QUIT on a connection that has just timed out and wait the whole reply limit again.
        curl_socket_t control = CURL_SOCKET_BAD;
        if (curl_easy_getinfo(h, CURLINFO_ACTIVESOCKET, &control) == CURLE_OK && control != CURL_SOCKET_BAD) {
            ::shutdown(control, SHUT_RDWR);
        }
    }
    curl_multi_remove_handle(multi.get(), h);
    return code;
}

bool FolderChanged(const Transfer& t, const ServerBytes& folder) {
    return folder.empty() || NotRefused(t.control.ReplyTo("CWD " + folder.bytes()));
}

FtpResult Store(const FtpLogin& login, const FtpStoreJob& job, std::FILE* source) {
    Transfer t;
    if (!Prepare(t, login, job.folder, job.remoteFile)) return Finish(CURLE_FAILED_INIT);
    for (const auto& command : job.after) {
        // Their failures must not fail the store: the caller judges them by their replies.
        if (!t.afterTransfer.append("*" + command.bytes())) return Finish(CURLE_OUT_OF_MEMORY);
    }
    CURL* h = t.easy.get();
    // The size of the file as it stands; 0 (unknown) when it cannot be read.
    struct stat info {};
    const std::uint64_t size =
        ::fstat(::fileno(source), &info) == 0 && info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    ProgressRelay relay(job.progress, job.stop, true, size, t.control);
    if (!Set(h, CURLOPT_UPLOAD, 1L) || !Set(h, CURLOPT_READFUNCTION, &ReadFromFile) ||
        !Set(h, CURLOPT_READDATA, static_cast<void*>(source)) || !SetProgress(h, job.progress, job.stop, relay) ||
        (t.afterTransfer.get() != nullptr &&
         !Set(h, CURLOPT_POSTQUOTE, static_cast<void*>(t.afterTransfer.get())))) {
        return Finish(CURLE_FAILED_INIT);
    }
    const CURLcode code = Perform(h, relay);
    FtpResult result = Finish(code, t.control);
    result.folderChanged = FolderChanged(t, job.folder);
    result.transferReply = t.control.ReplyToVerb("STOR ");
    result.afterReplies.assign(job.after.size(), 0);
    if (result.ok()) {
        const std::size_t stored = t.control.Find("STOR ");
        for (std::size_t k = 0; k < job.after.size(); ++k) result.afterReplies[k] = t.control.ReplyTo(job.after[k].bytes(), stored);
    }
    return result;
}

FtpResult Retrieve(const FtpLogin& login, const FtpRetrieveJob& job, std::FILE* sink) {
    Transfer t;
    if (!Prepare(t, login, job.folder, job.remoteFile)) return Finish(CURLE_FAILED_INIT);
    CURL* h = t.easy.get();
    ProgressRelay relay(job.progress, job.stop, false, 0, t.control);
    if (!Set(h, CURLOPT_BUFFERSIZE, kBufferSize) || !Set(h, CURLOPT_WRITEFUNCTION, &WriteToFile) ||
        !Set(h, CURLOPT_WRITEDATA, static_cast<void*>(sink)) || !SetProgress(h, job.progress, job.stop, relay)) {
        return Finish(CURLE_FAILED_INIT);
    }
    const CURLcode code = Perform(h, relay);
    FtpResult result = Finish(code, t.control);
    result.folderChanged = FolderChanged(t, job.folder);
    result.transferReply = t.control.ReplyToVerb("RETR ");
    return result;
}

}  // namespace

FtpResult CurlFtpStore(const FtpLogin& login, const FtpStoreJob& job) {
    const File source(std::fopen(job.localFile.c_str(), "rb"));
    if (!source) return Finish(CURLE_READ_ERROR);
    if (!GlobalInit()) return Finish(CURLE_FAILED_INIT);
    return Store(login, job, source.get());
}

FtpResult CurlFtpRetrieve(const FtpLogin& login, const FtpRetrieveJob& job) {
    File sink = CreateNew(job.localFile);
    if (!sink) return Finish(CURLE_WRITE_ERROR);
    if (!GlobalInit()) return Finish(CURLE_FAILED_INIT);
    FtpResult result = Retrieve(login, job, sink.get());
    // The last buffered bytes reach the disk only here; a full disk shows now.
    if (std::fclose(sink.release()) != 0 && result.ok()) result.error = FtpError::LocalFile;
    return result;
}

}  // namespace quenbry
