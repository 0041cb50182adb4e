/*
 * Keeps the byte rules that are the same on every OS: CP932 lead and trail ranges, and a strict
 * UTF-8 scanner. Utf8SequenceAt measures one well-formed sequence. IsValidUtf8 walks the text with
 * it, SanitizeUtf8 swaps each bad byte for U+FFFD, and EncodeForServer checks a name both ways
 * before passing it to the per-OS CP932 encoder.
 */
#include "platform/TextCodec.h"

namespace quenbry {

namespace {

// U+FFFD as its three UTF-8 bytes.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at bytes[i], or 0 when there is none.
std::size_t Utf8SequenceAt(std::string_view bytes, std::size_t i) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char b = at(i);
    if (b < 0x80) return 1;
    std::size_t len = 0;
    // The allowed range of the second byte only; E0, ED, F0 and F4 narrow it, so E0 80 80 fails
    // because 0x80 is below 0xA0.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        if (b == 0xE0) low = 0xA0;    // overlong
        if (b == 0xED) high = 0x9F;   // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        if (b == 0xF0) low = 0x90;    // overlong
        if (b == 0xF4) high = 0x8F;   // above U+10FFFF
    } else {
        return 0;
    }
    // A sequence cut off by the end of the bytes counts as ill-formed, not as a shorter character.
    if (i + len > bytes.size()) return 0;
    if (at(i + 1) < low || at(i + 1) > high) return 0;
    for (std::size_t k = 2; k < len; ++k) {
        if ((at(i + k) & 0xC0) != 0x80) return 0;
    }
    return len;
}

}  // namespace

bool IsCp932Lead(unsigned char byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

bool IsCp932Trail(unsigned char byte) { return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC); }

bool IsValidUtf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t len = Utf8SequenceAt(bytes, i);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::string SanitizeUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t len = Utf8SequenceAt(bytes, i);
        if (len == 0) {
            out += kReplacement;
            // Only one byte is replaced and skipped, so scanning picks up again at the next byte:
            // "\xC3A" becomes U+FFFD followed by "A".
            ++i;
        } else {
            out.append(bytes.substr(i, len));
            i += len;
        }
    }
    return out;
}

std::optional<ServerBytes> EncodeForServer(std::string_view text, ServerEncoding encoding) {
    // A name holding U+FFFD was already damaged in decoding, so it is refused rather than sent.
    if (!IsValidUtf8(text) || text.find(kReplacement) != std::string_view::npos) return std::nullopt;
    if (encoding == ServerEncoding::Utf8) return ServerBytes(std::string(text));
    std::optional<std::string> bytes = EncodeToCp932(text);
    if (!bytes) return std::nullopt;
    return ServerBytes(std::move(*bytes));
}

}  // namespace quenbry
