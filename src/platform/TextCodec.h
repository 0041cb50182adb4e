#pragma once
// Decoding of settings text and encoding of what goes to the data server, defined once per OS
// (iconv on POSIX, MultiByteToWideChar / WideCharToMultiByte on Windows) and linked into every
// build of the core, so a Shift_JIS settings file always reads right and a name reaches the server
// as the same bytes on both. The byte rules of UTF-8 and CP932 are the same everywhere
// (TextRules.cpp).
#include <optional>
#include <string>
#include <string_view>

#include "platform/ServerText.h"

namespace quenbry {

enum class FileEncoding { Utf8, Cp932, Utf16LE, Utf16BE };

// CP932 lead bytes 0x81-0x9F and 0xE0-0xFC: the first of a double-byte character.
bool IsCp932Lead(unsigned char byte);

// CP932 trail bytes 0x40-0x7E and 0x80-0xFC: what may follow a lead byte.
bool IsCp932Trail(unsigned char byte);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF. The empty text is valid.
bool IsValidUtf8(std::string_view bytes);

// bytes with every ill-formed UTF-8 sequence replaced by U+FFFD; valid input comes back unchanged.
std::string SanitizeUtf8(std::string_view bytes);

// bytes in `from` as UTF-8 (always well-formed). A sequence that cannot be decoded becomes U+FFFD (a double-byte CP932
// code without a character counts as one), and so does a character cut off at the end.
std::string DecodeToUtf8(std::string_view bytes, FileEncoding from);

// Well-formed UTF-8 text as CP932 bytes, defined per OS; nullopt when a character has no CP932
// form of its own (a near look-alike is never taken: U+00A5 is no 0x5C).
std::optional<std::string> EncodeToCp932(std::string_view utf8);

// text (UTF-8) as the server's bytes. nullopt when it is not well-formed UTF-8, holds U+FFFD (what
// an undecodable byte of the settings file became) or a character the encoding cannot hold: such a
// name is never sent, as U+FFFD, '?' or anything else. The empty text gives empty bytes.
std::optional<ServerBytes> EncodeForServer(std::string_view text, ServerEncoding encoding);

}  // namespace quenbry
