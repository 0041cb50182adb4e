#pragma once
// The readers of the settings file, with the rules of the Windows profile API: names match
// regardless of ASCII letter case, blanks around names and values are dropped, one pair of outer
// quotes is removed, the first section of a name and the first entry of a key in it win, ";" starts
// a comment line, a line without "=" is no entry. Shift_JIS (CP932), UTF-8 and UTF-16 with a
// byte-order mark are read. Each call sees the file as it is now.
#include <cstdint>
#include <string>
#include <vector>

namespace quenbry {

// A text setting. `text` is UTF-8, for the window and for local paths; `wire` holds the value
// as the settings file holds it (Shift_JIS bytes from a CP932 file, UTF-8 otherwise), for the
// names that go to the FTP server and to rsh. Both are empty when the setting is.
struct IniValue {
    std::string text;
    std::string wire;
    bool empty() const { return text.empty(); }
    friend bool operator==(const IniValue&, const IniValue&) = default;
};

// The value of [section] key in file as UTF-8 text, cut to 254 bytes of the file's encoding.
// Empty when the file, the section or the key is missing or the value is empty.
std::string GetIniString(const std::string& file, const std::string& section, const std::string& key);

// The same value as text and as the file's own bytes (UTF-8 for a UTF-16 file), both from the
// one cut to 254 bytes that never splits a character.
IniValue GetIniValue(const std::string& file, const std::string& section, const std::string& key);

// The number that [section] key denotes; -1 when the file, section or key is missing or empty.
// Blanks skipped, optional sign, decimal digits or 0x and hex digits up to the first other
// character; no digits gives 0; beyond 32 bits the low 32 bits are kept.
std::int32_t GetIniInt(const std::string& file, const std::string& section, const std::string& key);

struct IniKeyInt {
    std::string key;       // UTF-8, as the file spells it, blanks dropped
    std::int32_t value;    // what GetIniInt gives for that key
};

// Every key of the first [section] in file order, each name once (its first entry). Empty when
// the file or the section is missing. One reading of the file however many keys it holds.
std::vector<IniKeyInt> GetIniSectionInts(const std::string& file, const std::string& section);

}  // namespace quenbry
