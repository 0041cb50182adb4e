#pragma once
// The one-shot readers of the settings file: each call reads the file as it is now (IniFile.h has
// the rules). Callers that look up more than one key take one IniFile reading instead.
#include <cstdint>
#include <string>
#include <vector>

#include "settings/IniFile.h"

namespace quenbry {

// The value of [section] key in file (a UTF-8 path) as UTF-8 text, cut to 254 bytes of the file's
// encoding. Empty when the file, the section or the key is missing or the value is empty.
std::string GetIniString(const std::string& file, const std::string& section, const std::string& key);

// The same value as text and as the file's own bytes.
IniValue GetIniValue(const std::string& file, const std::string& section, const std::string& key);

// The number that [section] key denotes; -1 when the file, section or key is missing or empty.
std::int32_t GetIniInt(const std::string& file, const std::string& section, const std::string& key);

// Every key of the first [section] in file, in file order, each name once. Empty when the file or
// the section is missing.
std::vector<IniKeyInt> GetIniSectionInts(const std::string& file, const std::string& section);

}  // namespace quenbry
