#pragma once
// The encodings a settings file may use, and the byte rules that do not need a decoder.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/TextCodec.h"   // FileEncoding, IsCp932Lead, IsValidUtf8, SanitizeUtf8

namespace quenbry {

struct DetectedEncoding {
    FileEncoding encoding;
    std::size_t bomSize;   // bytes of byte-order mark at the start, 0 without one
};

// A UTF-8 or UTF-16 byte-order mark decides; without one, valid UTF-8 is UTF-8 and anything else CP932.
DetectedEncoding DetectEncoding(std::string_view bytes);

// bytes cut to at most maxBytes without splitting a character: a CP932 double-byte character or a
// UTF-8 sequence that would straddle the cut is dropped whole. UTF-16 is not handled here.
std::string_view CutToBytes(std::string_view bytes, std::size_t maxBytes, FileEncoding encoding);

}  // namespace quenbry
