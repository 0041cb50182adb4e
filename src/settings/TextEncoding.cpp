/*
 * Decides a settings file's encoding and cuts text to a byte limit on a character boundary, using
 * the bytes alone.
 */
#include "settings/TextEncoding.h"

namespace quenbry {

DetectedEncoding DetectEncoding(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) return {FileEncoding::Utf8, 3};
    if (bytes.starts_with("\xFF\xFE")) return {FileEncoding::Utf16LE, 2};
    if (bytes.starts_with("\xFE\xFF")) return {FileEncoding::Utf16BE, 2};
    // The marks are tested first, so a file with a mark is never sniffed.
    return {IsValidUtf8(bytes) ? FileEncoding::Utf8 : FileEncoding::Cp932, 0};
}

std::string_view CutToBytes(std::string_view bytes, std::size_t maxBytes, FileEncoding encoding) {
    if (bytes.size() <= maxBytes) return bytes;
    std::size_t end = 0;
    if (encoding == FileEncoding::Cp932) {
        // Trail bytes overlap the lead range, so characters are only found by walking from the start.
        while (end < maxBytes) {
            const std::size_t len = IsCp932Lead(static_cast<unsigned char>(bytes[end])) ? 2 : 1;
            if (end + len > maxBytes) break;
            end += len;
        }
    } else {
        end = maxBytes;
        // Steps back over up to three continuation bytes to the lead of the sequence that
        // straddles the cut. For example, a 3-byte sequence at 253..255 with maxBytes 254 gives
        // end 253. bytes[end] is in range because the size exceeds maxBytes.
        for (int back = 0; back < 3 && end > 0 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80; ++back) {
            --end;
        }
        if ((static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80) end = maxBytes;   // not UTF-8 after all
    }
    return bytes.substr(0, end);
}

}  // namespace quenbry
