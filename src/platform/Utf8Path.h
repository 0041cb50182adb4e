#pragma once
// UTF-8 text to a path and back. On Windows a narrow string given to a stream or a filesystem call
// is read in the ANSI code page, so every UTF-8 name becomes a path through here.
#include <filesystem>
#include <string>
#include <string_view>

namespace quenbry {

inline std::filesystem::path PathFromUtf8(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string Utf8FromPath(const std::filesystem::path& path) {
    const std::u8string s = path.u8string();
    return std::string(s.begin(), s.end());
}

}  // namespace quenbry
