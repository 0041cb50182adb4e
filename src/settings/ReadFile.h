#pragma once
// The readers of the settings file, with the rules of the Windows profile API.
#include <cstdint>
#include <string>

namespace quenbry {

// The value of [section] key in file as UTF-8 text, cut to 254 bytes of the file's encoding.
// Empty when the file, the section or the key is missing or the value is empty.
std::string GetIniString(const std::string& file, const std::string& section, const std::string& key);

// The number that [section] key denotes; -1 when the file, section or key is missing or empty.
std::int32_t GetIniInt(const std::string& file, const std::string& section, const std::string& key);

}  // namespace quenbry
