/*
 * Each one-shot reader takes a fresh IniFile reading of the path given as UTF-8, asks it one
 * question and drops it.
 */
#include "settings/ReadFile.h"

#include "platform/Utf8Path.h"

namespace quenbry {

std::string GetIniString(const std::string& file, const std::string& section, const std::string& key) {
    return IniFile::Read(PathFromUtf8(file)).String(section, key);
}

IniValue GetIniValue(const std::string& file, const std::string& section, const std::string& key) {
    return IniFile::Read(PathFromUtf8(file)).Value(section, key);
}

// A missing or unreadable file also gives -1 here, since Read turns it into a reading without
// sections.
std::int32_t GetIniInt(const std::string& file, const std::string& section, const std::string& key) {
    return IniFile::Read(PathFromUtf8(file)).Int(section, key);
}

std::vector<IniKeyInt> GetIniSectionInts(const std::string& file, const std::string& section) {
    return IniFile::Read(PathFromUtf8(file)).SectionInts(section);
}

}  // namespace quenbry
