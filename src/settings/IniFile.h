#pragma once
// One reading of a settings file, with the rules of the Windows profile API: names match
// regardless of ASCII letter case, blanks around names and values are dropped, one pair of outer
// quotes is removed, the first section of a name and the first entry of a key in it win, ";" starts
// a comment line, a line without "=" is no entry. Shift_JIS (CP932), UTF-8 and UTF-16 with a
// byte-order mark are read. A reading is a value: read once, look up many times.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ServerText.h"

namespace quenbry {

// A text setting. `text` is UTF-8, for the window and for local paths, whatever the file's own
// encoding. `server` is the same text in the data server's encoding, for the names that go to the
// FTP server and to rsh; a reading leaves it empty, the settings loader fills it for those
// settings (settings/FTPMain.h).
struct IniValue {
    std::string text;
    ServerBytes server;
    bool empty() const { return text.empty(); }
    friend bool operator==(const IniValue&, const IniValue&) = default;
};

struct IniKeyInt {
    std::string key;       // UTF-8, as the file spells it, blanks dropped
    std::int32_t value;    // what Int() gives for that key
};

// True when a and b name the same section or key in a reading: equal once ASCII letters are
// folded; the bytes of other characters compare as they are. Blanks are not dropped here.
bool IniNamesMatch(std::string_view a, std::string_view b);

class IniFile {
public:
    enum class Status { Read, Missing, TooLarge, Unreadable };

    // The file at path as it is now. Missing: no plain file there (absent, a folder, ...);
    // TooLarge: over 16 MiB, refused unread; Unreadable: a read error. Any of these reads as a file
    // without sections.
    static IniFile Read(const std::filesystem::path& path);
    // A reading of bytes as if they were a file's.
    static IniFile FromBytes(std::string bytes);

    Status status() const { return status_; }
    bool ok() const { return status_ == Status::Read; }

    // [section] key as text (`server` left empty), from the file's bytes cut to 254 that never
    // split a character (UTF-8 for a UTF-16 file). Empty when the section or key is missing or the
    // value is empty.
    IniValue Value(const std::string& section, const std::string& key) const;
    std::string String(const std::string& section, const std::string& key) const;

    // The number that [section] key denotes; -1 when the section or key is missing or empty.
    // Blanks skipped, optional sign, decimal digits or 0x and hex digits up to the first other
    // character; no digits gives 0; beyond 32 bits the low 32 bits are kept.
    std::int32_t Int(const std::string& section, const std::string& key) const;

    // Every key of the first [section] in file order, each name once (its first entry); empty
    // when the section is missing.
    std::vector<IniKeyInt> SectionInts(const std::string& section) const;

    // The lines of the first [section] that may be entries (neither blank nor comments): at least
    // as many as ForEachEntryInt's calls, for sizing what they fill. 0 when the section is missing.
    std::size_t SectionLineCount(const std::string& section) const;

    // Calls f(key, value) for every entry of the first [section] in file order, a repeated key at
    // each of its entries (which one counts is the caller's choice), with the key as UTF-8 and the
    // value as Int() would read that entry. Nothing when the section is missing. The key's view
    // lasts for the call only; nothing is kept, so a long section costs no memory per key.
    void ForEachEntryInt(const std::string& section,
                         const std::function<void(std::string_view key, std::int32_t value)>& f) const;

private:
    class Parsed;
    IniFile(Status status, std::shared_ptr<const Parsed> parsed) : status_(status), parsed_(std::move(parsed)) {}

    Status status_;
    std::shared_ptr<const Parsed> parsed_;   // shared: a copy of a reading costs nothing
};

}  // namespace quenbry
