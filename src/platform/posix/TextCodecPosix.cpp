#include "platform/TextCodec.h"

#include <cerrno>

#include <iconv.h>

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
            if (IsCp932Trail(static_cast<unsigned char>(in[1]))) return 2;
        }
        return 1;
    }
    if (from == FileEncoding::Utf16LE || from == FileEncoding::Utf16BE) return left >= 2 ? 2 : left;
    return 1;
}

// Without a converter only ASCII can be trusted to mean itself.
std::string AsciiOnly(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) < 0x80) {
            out.push_back(c);
        } else {
            out += kReplacement;
        }
    }
    return out;
}

}  // namespace

std::string DecodeToUtf8(std::string_view bytes, FileEncoding from) {
    // glibc's UTF-8 decoder lets through forms that are no characters (beyond U+10FFFF).
    if (from == FileEncoding::Utf8) return SanitizeUtf8(bytes);
    Iconv cd(IconvName(from));
    if (!cd.ok()) return AsciiOnly(bytes);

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

}  // namespace quenbry
