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
    explicit Iconv(const char* from, const char* to = "UTF-8") : cd_(iconv_open(to, from)) {}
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

std::optional<std::string> EncodeToCp932(std::string_view utf8) {
    Iconv cd("UTF-8", "CP932");
    if (!cd.ok()) return std::nullopt;
    std::string out;
    char chunk[4096];
    char* in = const_cast<char*>(utf8.data());   // iconv's interface is not const-correct
    std::size_t inLeft = utf8.size();
    for (;;) {
        char* outPtr = chunk;
        std::size_t outLeft = sizeof chunk;
        // Without a shift state to end, the final call with no input writes nothing.
        const std::size_t rc = inLeft > 0 ? iconv(cd.get(), &in, &inLeft, &outPtr, &outLeft)
                                          : iconv(cd.get(), nullptr, nullptr, &outPtr, &outLeft);
        const int error = errno;
        out.append(chunk, static_cast<std::size_t>(outPtr - chunk));
        if (rc == static_cast<std::size_t>(-1)) {
            if (error == E2BIG) continue;
            return std::nullopt;   // no CP932 form (EILSEQ), or cut off (EINVAL)
        }
        // A count above 0 means a character went to a look-alike: the server would read another
        // name.
        if (rc > 0) return std::nullopt;
        if (inLeft == 0) break;
    }
    // glibc also writes some characters as a look-alike without counting it (U+00A5 as 0x5C, which
    // reads back as a backslash): only bytes that read back as the same text are this text, which
    // is what Windows checks with WC_NO_BEST_FIT_CHARS.
    if (DecodeToUtf8(out, FileEncoding::Cp932) != utf8) return std::nullopt;
    return out;
}

}  // namespace quenbry
