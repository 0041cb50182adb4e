#include "settings/IniFile.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "platform/TextCodec.h"
#include "settings/TextEncoding.h"

namespace quenbry {

namespace {

// The profile API hands a value over in a 255-byte buffer that also holds the closing NUL.
constexpr std::size_t kMaxValueBytes = 254;

// A settings file is a few kilobytes; anything this large is a mistake, and reading it whole
// would take the program's memory with it.
constexpr std::uintmax_t kMaxFileBytes = 16u << 20;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

bool IsAscii(std::string_view s) {
    for (char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// Names are compared as UTF-8 with ASCII letters folded, so a name never matches through the
// trail byte of a double-byte character. Eight bytes at a time: a channel list asks for every key
// of a long section, and a byte-wise fold and hash were most of its cost.
constexpr std::uint64_t kOnes = 0x0101010101010101u;

// The bytes of s from at, up to eight, in one word; missing bytes are zero.
std::uint64_t Word(std::string_view s, std::size_t at) {
    std::uint64_t w = 0;
    std::memcpy(&w, s.data() + at, std::min<std::size_t>(8, s.size() - at));
    return w;
}

// Each byte 'A'..'Z' of w as 'a'..'z'; every other byte, UTF-8 ones included, as it is.
std::uint64_t FoldWord(std::uint64_t w) {
    const std::uint64_t low7 = w & (0x7F * kOnes);
    const std::uint64_t atLeastA = low7 + (0x80 - 'A') * kOnes;       // high bit: byte >= 'A'
    const std::uint64_t aboveZ = low7 + (0x80 - 'Z' - 1) * kOnes;     // high bit: byte > 'Z'
    const std::uint64_t upper = atLeastA & ~aboveZ & ~w & (0x80 * kOnes);
    return w | (upper >> 2);   // 0x80 >> 2 is the case bit 0x20
}

std::uint64_t FoldedHashOf(std::string_view s) {
    std::uint64_t h = s.size() * 0x9E3779B97F4A7C15u;
    for (std::size_t at = 0; at < s.size(); at += 8) {
        h = (h ^ FoldWord(Word(s, at))) * 0xFF51AFD7ED558CCDu;
        h ^= h >> 29;
    }
    // The table takes the low bits; keys like QEB1 .. QEB9999 differ in their high bytes, which a
    // multiplication carries only upwards: mixed down here (MurmurHash3's finaliser).
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDu;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53u;
    return h ^ (h >> 33);
}

bool FoldedEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t at = 0; at < a.size(); at += 8) {
        if (FoldWord(Word(a, at)) != FoldWord(Word(b, at))) return false;
    }
    return true;
}

struct FoldedHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return static_cast<std::size_t>(FoldedHashOf(s)); }
};

struct FoldedEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return FoldedEquals(a, b); }
};

template <typename Key, typename T>
using FoldedMap = std::unordered_map<Key, T, FoldedHash, FoldedEqual>;

// The first c in line that is a character of its own, not the trail byte of a CP932 character.
std::size_t FindChar(std::string_view line, char c, FileEncoding encoding) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == c) return i;
        if (encoding == FileEncoding::Cp932 && IsCp932Lead(static_cast<unsigned char>(line[i]))) ++i;
    }
    return std::string_view::npos;
}

int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// GetPrivateProfileInt's reading of a non-empty value: wraps modulo 2^32 like the Windows call.
std::int32_t ProfileInt(std::string_view v) {
    std::size_t i = 0;
    while (i < v.size() && IsBlank(v[i])) ++i;
    bool negative = false;
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) {
        negative = v[i] == '-';
        ++i;
    }
    int base = 10;
    if (i + 1 < v.size() && v[i] == '0' && (v[i + 1] == 'x' || v[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    std::uint32_t value = 0;
    for (; i < v.size(); ++i) {
        const int d = DigitValue(v[i]);
        if (d < 0 || d >= base) break;
        value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(d);
    }
    if (negative) value = 0u - value;
    return static_cast<std::int32_t>(value);
}

// Text that is not ASCII as UTF-8, from the encoding of the parsed text.
std::string DecodeText(std::string_view bytes, FileEncoding encoding) {
    if (IsAscii(bytes)) return std::string(bytes);
    return encoding == FileEncoding::Utf8 ? SanitizeUtf8(bytes) : DecodeToUtf8(bytes, encoding);
}

// Calls f(line, start) for each line of text, blanks around it dropped, with the offset in text
// where the line starts. A line ends at LF, CR or CR LF.
template <typename F>
void ForEachLine(std::string_view text, std::size_t from, F f) {
    std::size_t pos = from;
    while (pos < text.size()) {
        std::size_t eol = pos;
        while (eol < text.size() && text[eol] != '\n' && text[eol] != '\r') ++eol;
        const std::size_t start = pos;
        pos = eol + (eol + 1 < text.size() && text[eol] == '\r' && text[eol + 1] == '\n' ? 2 : 1);
        f(Trim(text.substr(start, eol - start)), start);
    }
}

// The name within a section header line ("[name]"), blanks dropped and not yet decoded; nullopt
// when the line is no header. Without its "]" the profile API reads it as an ordinary line.
std::optional<std::string_view> HeaderName(std::string_view line, FileEncoding encoding) {
    if (line.empty() || line.front() != '[') return std::nullopt;
    const std::size_t close = FindChar(line.substr(1), ']', encoding);
    if (close == std::string_view::npos) return std::nullopt;
    return Trim(line.substr(1, close));
}

// Calls f(name, value) for each entry among the lines of a section's body, in file order, repeated
// names included: the name as the file spells it (not decoded), blanks dropped; the value with
// blanks and one pair of outer quotes dropped. Comment lines and lines without "=" or without a
// name are no entries.
template <typename F>
void ForEachEntryLine(std::string_view body, FileEncoding encoding, F f) {
    ForEachLine(body, 0, [&](std::string_view line, std::size_t) {
        if (line.empty() || line.front() == ';') return;
        const std::size_t eq = FindChar(line, '=', encoding);
        if (eq == std::string_view::npos) return;
        const std::string_view name = Trim(line.substr(0, eq));
        if (name.empty()) return;
        std::string_view value = Trim(line.substr(eq + 1));
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        f(name, value);
    });
}

struct Entry {
    std::string_view name;   // UTF-8, blanks dropped; into the parsed text or a decoded copy
    std::string_view value;  // into the parsed text, outer quotes removed
};

// One section: where its body lies in the parsed text, and, made at its first look-up, its entries
// in file order (repeated keys included) and one flat table of entry numbers by name. A reading
// that never looks into a long section (the load never looks at the channel list) neither lists
// nor hashes its keys: the reading itself holds little more than the file's bytes.
class Section {
public:
    Section(std::size_t begin, std::size_t end) : begin_(begin), end_(end) {}
    void Extend(std::size_t end) { end_ = end; }
    void CountLine() { ++lines_; }
    std::size_t lines() const { return lines_; }
    std::string_view Body(std::string_view text) const { return text.substr(begin_, end_ - begin_); }

    // The first entry of name; null when there is none.
    const Entry* Find(std::string_view text, FileEncoding encoding, std::string_view name) const {
        Index(text, encoding);
        if (slots_.empty()) return nullptr;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t slot = FoldedHashOf(name) & mask;; slot = (slot + 1) & mask) {
            const std::uint32_t at = slots_[slot];
            if (at == kEmpty) return nullptr;
            if (FoldedEquals(entries_[at].name, name)) return &entries_[at];
        }
    }

    // Calls f(entry) for the first entry of each name, in file order.
    template <typename F>
    void ForEachFirst(std::string_view text, FileEncoding encoding, F f) const {
        Index(text, encoding);
        auto repeat = repeats_.begin();   // ascending
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (repeat != repeats_.end() && *repeat == i) {
                ++repeat;
                continue;
            }
            f(entries_[i]);
        }
    }
    std::size_t FirstCount(std::string_view text, FileEncoding encoding) const {
        Index(text, encoding);
        return entries_.size() - repeats_.size();
    }

private:
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;

    void Index(std::string_view text, FileEncoding encoding) const {
        std::call_once(indexed_, [&] {
            entries_.reserve(lines_);   // one allocation for the section, none while reading
            ForEachEntryLine(Body(text), encoding, [&](std::string_view name, std::string_view value) {
                // Names are nearly always ASCII, which needs no copy.
                if (!IsAscii(name)) name = decodedNames_.emplace_back(DecodeText(name, encoding));
                entries_.push_back({name, value});
            });
            const std::size_t count = entries_.size();
            if (count == 0) return;
            // At most two thirds full: short probe runs without a table much larger than the keys.
            std::size_t size = 4;
            while (size < count + count / 2) size *= 2;
            slots_.assign(size, kEmpty);
            const std::size_t mask = size - 1;
            for (std::size_t i = 0; i < count; ++i) {
                for (std::size_t slot = FoldedHashOf(entries_[i].name) & mask;; slot = (slot + 1) & mask) {
                    const std::uint32_t at = slots_[slot];
                    if (at == kEmpty) {
                        slots_[slot] = static_cast<std::uint32_t>(i);
                        break;
                    }
                    if (FoldedEquals(entries_[at].name, entries_[i].name)) {
                        repeats_.push_back(i);   // a repeat: the first entry of a key wins
                        break;
                    }
                }
            }
        });
    }

    std::size_t begin_;   // the body, from after the header line to the next header or the end
    std::size_t end_;
    std::size_t lines_ = 0;   // of the body, neither blank nor comments
    mutable std::once_flag indexed_;
    mutable std::vector<Entry> entries_;           // file order, repeats included
    mutable std::vector<std::uint32_t> slots_;     // entry numbers; kEmpty where none
    mutable std::vector<std::size_t> repeats_;     // entry numbers of names seen before, ascending
    // Key names that are not ASCII, as UTF-8; a deque, so the views into it stay where they are.
    mutable std::deque<std::string> decodedNames_;
};

}  // namespace

class IniFile::Parsed {
public:
    explicit Parsed(std::string raw) {
        const DetectedEncoding detected = DetectEncoding(raw);
        if (detected.encoding == FileEncoding::Utf16LE || detected.encoding == FileEncoding::Utf16BE) {
            text_ = DecodeToUtf8(std::string_view(raw).substr(detected.bomSize), detected.encoding);
            encoding_ = FileEncoding::Utf8;
        } else {
            // The bytes themselves, not a copy: the mark is skipped instead of cut off.
            text_ = std::move(raw);
            start_ = detected.bomSize;
            encoding_ = detected.encoding;
        }
        FindSections();
    }

    const Section* FindSection(const std::string& section) const {
        const std::string_view name = Trim(section);
        if (name.empty()) return nullptr;
        const auto it = sections_.find(name);
        return it == sections_.end() ? nullptr : &it->second;
    }

    const Entry* FindEntry(const std::string& section, const std::string& key) const {
        const Section* s = FindSection(section);
        const std::string_view name = Trim(key);
        if (s == nullptr || name.empty()) return nullptr;
        return s->Find(text_, encoding_, name);
    }

    template <typename F>
    void ForEachFirst(const Section& s, F f) const { s.ForEachFirst(text_, encoding_, f); }
    std::size_t FirstCount(const Section& s) const { return s.FirstCount(text_, encoding_); }

    // Calls f(name, value) for each entry of s in file order, repeats included, the name as UTF-8
    // and the value as Wire() gives it. Nothing is kept: the walk costs no memory per key.
    template <typename F>
    void ForEachEntry(const Section& s, F f) const {
        ForEachEntryLine(s.Body(text_), encoding_, [&](std::string_view name, std::string_view value) {
            const std::string_view wire = CutToBytes(value, kMaxValueBytes, encoding_);
            if (IsAscii(name)) {
                f(name, wire);
            } else {
                f(std::string_view(DecodeText(name, encoding_)), wire);
            }
        });
    }

    // The value as the file holds it, cut to what the profile API's buffer takes.
    std::string_view Wire(const Entry& e) const { return CutToBytes(e.value, kMaxValueBytes, encoding_); }

    std::string Decode(std::string_view bytes) const { return DecodeText(bytes, encoding_); }

private:
    // The first section of each name and where its body lies; its entries wait for a look-up.
    void FindSections() {
        Section* current = nullptr;   // null outside a section and in a repeated one
        ForEachLine(text_, start_, [&](std::string_view line, std::size_t lineStart) {
            const std::optional<std::string_view> header = HeaderName(line, encoding_);
            if (!header) {
                if (current != nullptr && !line.empty() && line.front() != ';') current->CountLine();
                return;
            }
            if (current != nullptr) current->Extend(lineStart);
            const std::size_t bodyStart = static_cast<std::size_t>(line.data() - text_.data()) + line.size();
            auto [it, inserted] = sections_.try_emplace(Decode(*header), bodyStart, text_.size());
            current = inserted ? &it->second : nullptr;
        });
    }

    std::string text_;   // what is parsed, from start_: the file's bytes, or UTF-16 as UTF-8
    std::size_t start_ = 0;   // after the byte-order mark
    FileEncoding encoding_ = FileEncoding::Utf8;
    FoldedMap<std::string, Section> sections_;   // name -> first section of that name
};

bool IniNamesMatch(std::string_view a, std::string_view b) { return FoldedEquals(a, b); }

IniFile IniFile::Read(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return IniFile(Status::Missing, nullptr);
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) return IniFile(Status::Unreadable, nullptr);
    if (size > kMaxFileBytes) return IniFile(Status::TooLarge, nullptr);

    std::ifstream in(path, std::ios::binary);
    if (!in) return IniFile(Status::Unreadable, nullptr);
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(size));
    char buffer[65536];
    // The size was taken before the read; a file that grows meanwhile is still held to the limit.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (bytes.size() > kMaxFileBytes) return IniFile(Status::TooLarge, nullptr);
    }
    if (in.bad()) return IniFile(Status::Unreadable, nullptr);
    return IniFile(Status::Read, std::make_shared<const Parsed>(std::move(bytes)));
}

IniFile IniFile::FromBytes(std::string bytes) {
    return IniFile(Status::Read, std::make_shared<const Parsed>(std::move(bytes)));
}

IniValue IniFile::Value(const std::string& section, const std::string& key) const {
    const Entry* entry = parsed_ ? parsed_->FindEntry(section, key) : nullptr;
    if (entry == nullptr) return {};
    const std::string_view wire = parsed_->Wire(*entry);
    if (wire.empty()) return {};
    return {parsed_->Decode(wire), {}};
}

std::string IniFile::String(const std::string& section, const std::string& key) const {
    return Value(section, key).text;
}

std::int32_t IniFile::Int(const std::string& section, const std::string& key) const {
    const Entry* entry = parsed_ ? parsed_->FindEntry(section, key) : nullptr;
    if (entry == nullptr) return -1;
    const std::string_view wire = parsed_->Wire(*entry);
    return wire.empty() ? -1 : ProfileInt(wire);
}

std::vector<IniKeyInt> IniFile::SectionInts(const std::string& section) const {
    std::vector<IniKeyInt> keys;
    const Section* s = parsed_ ? parsed_->FindSection(section) : nullptr;
    if (s == nullptr) return keys;
    keys.reserve(parsed_->FirstCount(*s));
    parsed_->ForEachFirst(*s, [&](const Entry& e) {
        const std::string_view wire = parsed_->Wire(e);
        keys.push_back({std::string(e.name), wire.empty() ? -1 : ProfileInt(wire)});
    });
    return keys;
}

std::size_t IniFile::SectionLineCount(const std::string& section) const {
    const Section* s = parsed_ ? parsed_->FindSection(section) : nullptr;
    return s == nullptr ? 0 : s->lines();
}

void IniFile::ForEachEntryInt(const std::string& section,
                              const std::function<void(std::string_view, std::int32_t)>& f) const {
    const Section* s = parsed_ ? parsed_->FindSection(section) : nullptr;
    if (s == nullptr) return;
    parsed_->ForEachEntry(*s, [&](std::string_view name, std::string_view wire) {
        f(name, wire.empty() ? -1 : ProfileInt(wire));
    });
}

}  // namespace quenbry
