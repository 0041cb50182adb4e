#pragma once
// Names for a file written beside its place and renamed over it when whole.
#include <cstddef>
#include <filesystem>
#include <string_view>

namespace quenbry {

// prefix + `digits` random lower-case hex digits (at most 16) + suffix (UTF-8), in the folder of target,
// that nothing (no file, folder or link) holds when asked; empty when 16 draws all found something.
std::filesystem::path FreeNameBeside(const std::filesystem::path& target, std::string_view prefix, std::size_t digits,
                                     std::string_view suffix);

}  // namespace quenbry
