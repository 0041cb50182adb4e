#pragma once
// The platform's part of reading the settings file: glibc's iconv for CP932 and UTF-16, stat for
// the file's identity and times, and a watch on the settings file in the working directory.
#include <string>
#include <string_view>

#include "settings/TextEncoding.h"

namespace quenbry {

// bytes in `from` as UTF-8; a byte sequence iconv cannot convert becomes U+FFFD (a double-byte
// CP932 code without a character counts as one), and so does a character cut off at the end.
std::string DecodeToUtf8(std::string_view bytes, FileEncoding from);

// Makes the settings reader decode with DecodeToUtf8, tell files apart by device, inode, size,
// modification and status-change time, and trust a watched file until its watch reports.
// Call once at the start of main (tests: in SetUp).
void InstallPlatformEnv();

}  // namespace quenbry
