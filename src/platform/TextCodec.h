#pragma once
// Decoding of settings text, defined once per OS (iconv on POSIX, MultiByteToWideChar on Windows)
// and linked into every build of the core, so a Shift_JIS settings file always reads right. The
// UTF-8 rules are the same everywhere (Utf8Text.cpp).
#include <string>
#include <string_view>

namespace quenbry {

enum class FileEncoding { Utf8, Cp932, Utf16LE, Utf16BE };

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF. The empty text is valid.
bool IsValidUtf8(std::string_view bytes);

// bytes with every ill-formed UTF-8 sequence replaced by U+FFFD; valid input comes back unchanged.
std::string SanitizeUtf8(std::string_view bytes);

// bytes in `from` as UTF-8 (always well-formed). A sequence that cannot be decoded becomes U+FFFD (a double-byte CP932
// code without a character counts as one), and so does a character cut off at the end.
std::string DecodeToUtf8(std::string_view bytes, FileEncoding from);

}  // namespace quenbry
