#include "platform/TextCodec.h"

#include <cerrno>
#include <ctime>

#include <iconv.h>
#include <sys/stat.h>

#include "platform/FileWatch.h"
#include "settings/SettingsEnv.h"

namespace quenbry {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

const char* IconvName(FileEncoding encoding) {
    switch (encoding) {
        case FileEncoding::Cp932: return "CP932";
        case FileEncoding::Utf16LE: return "UTF-16LE";
        case FileEncoding::Utf16BE: return "UTF-16BE";
        case FileEncoding::Utf8: break;
    }
    return "UTF-8";
}

class Iconv {
public:
    explicit Iconv(const char* from) : cd_(iconv_open("UTF-8", from)) {}
    ~Iconv() {
        if (ok()) iconv_close(cd_);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

// How many bytes an unconvertible sequence at in[0] takes, so that one U+FFFD stands for it.
std::size_t BadSequenceSize(const char* in, std::size_t left, FileEncoding from) {
    if (from == FileEncoding::Cp932) {
        if (left >= 2 && IsCp932Lead(static_cast<unsigned char>(in[0]))) {
            const auto trail = static_cast<unsigned char>(in[1]);
            if ((trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFC)) return 2;
        }
        return 1;
    }
    if (from == FileEncoding::Utf16LE || from == FileEncoding::Utf16BE) return left >= 2 ? 2 : left;
    return 1;
}

std::int64_t Ns(const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

class PlatformEnv final : public SettingsEnv {
public:
    std::string ToUtf8(std::string_view bytes, FileEncoding from) const override { return DecodeToUtf8(bytes, from); }

    FileStamp Stamp(const std::string& path) const override {
        FileStamp stamp;
        struct stat st {};
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return stamp;
        stamp.regular = true;
        stamp.device = static_cast<std::uint64_t>(st.st_dev);
        stamp.inode = static_cast<std::uint64_t>(st.st_ino);
        stamp.size = static_cast<std::uint64_t>(st.st_size);
        stamp.mtimeNs = Ns(st.st_mtim);
        stamp.ctimeNs = Ns(st.st_ctim);
        return stamp;
    }

    bool Watch(const std::string& path) const override { return WatchFileInWorkingDirectory(path); }

    bool Unchanged(const std::string& path) const override { return FileUnchangedSinceWatch(path); }

    std::int64_t NowNs() const override {
        timespec t{};
        clock_gettime(CLOCK_REALTIME, &t);
        return Ns(t);
    }
};

}  // namespace

std::string DecodeToUtf8(std::string_view bytes, FileEncoding from) {
    if (from == FileEncoding::Utf8) return SanitizeUtf8(bytes);
    Iconv cd(IconvName(from));
    if (!cd.ok()) return SettingsEnv::Default()->ToUtf8(bytes, from);

    std::string out;
    char chunk[4096];
    char* in = const_cast<char*>(bytes.data());   // iconv's interface is not const-correct
    std::size_t inLeft = bytes.size();
    while (inLeft > 0) {
        char* outPtr = chunk;
        std::size_t outLeft = sizeof chunk;
        const std::size_t rc = iconv(cd.get(), &in, &inLeft, &outPtr, &outLeft);
        const int error = errno;
        out.append(chunk, static_cast<std::size_t>(outPtr - chunk));
        if (rc != static_cast<std::size_t>(-1)) break;
        if (error == E2BIG) continue;
        out += kReplacement;
        if (error == EINVAL) break;   // a character cut off at the end
        const std::size_t skip = BadSequenceSize(in, inLeft, from);
        in += skip;
        inLeft -= skip;
        iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

void InstallPlatformEnv() {
    static PlatformEnv env;
    SetSettingsEnv(&env);
}

}  // namespace quenbry
