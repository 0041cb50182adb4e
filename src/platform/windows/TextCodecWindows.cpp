#include "platform/TextCodec.h"

#include <climits>
#include <cstdint>

#include "platform/windows/WinHandles.h"

namespace quenbry {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
constexpr UINT kCp932 = 932;

void AppendCodePoint(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The code page's own decoding of a run that holds whole characters only; false when any of them
// has no character.
bool DecodeCp932Run(std::string_view run, std::wstring& wide) {
    if (run.empty()) return true;
    if (run.size() > INT_MAX / 2) return false;
    const int size = static_cast<int>(run.size());
    const int needed = ::MultiByteToWideChar(kCp932, MB_ERR_INVALID_CHARS, run.data(), size, nullptr, 0);
    if (needed <= 0) return false;
    const std::size_t start = wide.size();
    wide.resize(start + static_cast<std::size_t>(needed));
    const int written =
        ::MultiByteToWideChar(kCp932, MB_ERR_INVALID_CHARS, run.data(), size, wide.data() + start, needed);
    if (written != needed) {
        wide.resize(start);
        return false;
    }
    return true;
}

std::string DecodeCp932(std::string_view bytes) {
    std::wstring wide;
    wide.reserve(bytes.size());
    bool cutOff = false;
    if (!DecodeCp932Run(bytes, wide)) {
        // Character by character, so that each bad sequence becomes exactly one U+FFFD: a lead byte
        // with a trail byte is one sequence even when the pair has no character; a lead byte before
        // anything else is bad alone, and the byte after it is read afresh.
        wide.clear();
        std::size_t i = 0;
        while (i < bytes.size()) {
            const auto b = static_cast<unsigned char>(bytes[i]);
            std::size_t len = 1;
            if (IsCp932Lead(b)) {
                if (i + 1 == bytes.size()) {
                    cutOff = true;
                    break;
                }
                if (IsCp932Trail(static_cast<unsigned char>(bytes[i + 1]))) len = 2;
            }
            if (!DecodeCp932Run(bytes.substr(i, len), wide)) wide += L'\xFFFD';
            i += len;
        }
    } else if (!bytes.empty() && IsCp932Lead(static_cast<unsigned char>(bytes.back()))) {
        // A whole-buffer success can still end in a lone lead byte that the code page passed
        // through; only a walk from the start tells a lead from a trail byte.
        std::size_t i = 0;
        while (i + 1 < bytes.size()) i += IsCp932Lead(static_cast<unsigned char>(bytes[i])) ? 2 : 1;
        if (i + 1 == bytes.size() && IsCp932Lead(static_cast<unsigned char>(bytes[i]))) {
            wide.clear();
            DecodeCp932Run(bytes.substr(0, i), wide);
            cutOff = true;
        }
    }
    std::string out;
    out.reserve(wide.size() * 3 + kReplacement.size());
    for (std::size_t k = 0; k < wide.size(); ++k) {
        const char16_t unit = static_cast<char16_t>(wide[k]);
        if (unit >= 0xD800 && unit <= 0xDBFF && k + 1 < wide.size()) {
            const char16_t next = static_cast<char16_t>(wide[k + 1]);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                AppendCodePoint(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(next) - 0xDC00));
                ++k;
                continue;
            }
        }
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            out += kReplacement;
        } else {
            AppendCodePoint(out, unit);
        }
    }
    if (cutOff) out += kReplacement;
    return out;
}

// Each two-byte unit that is no character (a lone surrogate) is one U+FFFD; so is a unit or a
// surrogate pair cut off at the end.
std::string DecodeUtf16(std::string_view bytes, bool bigEndian) {
    const auto unitAt = [&](std::size_t i) -> char16_t {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? static_cast<char16_t>((a << 8) | b) : static_cast<char16_t>((b << 8) | a);
    };
    std::string out;
    out.reserve(bytes.size() * 3 / 2);
    std::size_t i = 0;
    while (i + 1 < bytes.size()) {
        const char16_t unit = unitAt(i);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 3 >= bytes.size()) {
                out += kReplacement;   // the pair is cut off: one character missing, one U+FFFD
                return out;
            }
            const char16_t next = unitAt(i + 2);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                AppendCodePoint(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(next) - 0xDC00));
                i += 4;
                continue;
            }
            out += kReplacement;
            i += 2;
            continue;
        }
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            out += kReplacement;
        } else {
            AppendCodePoint(out, unit);
        }
        i += 2;
    }
    if (i < bytes.size()) out += kReplacement;   // an odd byte at the end
    return out;
}

}  // namespace

std::string DecodeToUtf8(std::string_view bytes, FileEncoding from) {
    switch (from) {
        case FileEncoding::Cp932: return DecodeCp932(bytes);
        case FileEncoding::Utf16LE: return DecodeUtf16(bytes, false);
        case FileEncoding::Utf16BE: return DecodeUtf16(bytes, true);
        case FileEncoding::Utf8: break;
    }
    return SanitizeUtf8(bytes);
}

std::optional<std::string> EncodeToCp932(std::string_view utf8) {
    if (utf8.empty()) return std::string();
    if (utf8.size() > INT_MAX / 2) return std::nullopt;
    const int size = static_cast<int>(utf8.size());
    const int units = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
    if (units <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), units) != units) {
        return std::nullopt;
    }
    // Without WC_NO_BEST_FIT_CHARS a character outside the code page becomes a look-alike (U+00A5
    // as 0x5C) without a word; with it, it becomes the default character and says so.
    BOOL usedDefault = FALSE;
    const int needed = ::WideCharToMultiByte(kCp932, WC_NO_BEST_FIT_CHARS, wide.data(), units, nullptr, 0, nullptr,
                                             &usedDefault);
    if (needed <= 0 || usedDefault) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(needed), '\0');
    if (::WideCharToMultiByte(kCp932, WC_NO_BEST_FIT_CHARS, wide.data(), units, bytes.data(), needed, nullptr,
                              &usedDefault) != needed ||
        usedDefault) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace quenbry
