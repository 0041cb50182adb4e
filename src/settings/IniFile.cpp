#include "settings/IniFile.h"

#include <deque>
#include <fstream>
#include <mutex>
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

char FoldChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Names are compared as UTF-8 with ASCII letters folded, so a name never matches through the
// trail byte of a double-byte character. Hash and comparison fold as they go: a look-up copies
// nothing.
struct FoldedHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const {
        std::uint64_t h = 14695981039346656037u;   // FNV-1a
        for (char c : s) h = (h ^ static_cast<unsigned char>(FoldChar(c))) * 1099511628211u;
        return static_cast<std::size_t>(h);
    }
};

struct FoldedEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (FoldChar(a[i]) != FoldChar(b[i])) return false;
        }
        return true;
    }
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

struct Entry {
    std::string_view name;   // UTF-8, blanks dropped; into the parsed text or a decoded copy
    std::size_t begin;   // the value within the parsed text, outer quotes removed
    std::size_t size;
};

struct Section {
    std::vector<Entry> lines;   // every entry in file order, repeated keys included

    // name -> index of its first entry in lines. Built at the first look-up, so a reading that never
    // looks into a long section (the load never looks at the channel list) never hashes its keys.
    const FoldedMap<std::string_view, std::size_t>& Index() const {
        std::call_once(indexed_, [this] {
            byKey_.reserve(lines.size());
            for (std::size_t i = 0; i < lines.size(); ++i) byKey_.try_emplace(lines[i].name, i);
        });
        return byKey_;
    }

private:
    mutable std::once_flag indexed_;
    mutable FoldedMap<std::string_view, std::size_t> byKey_;
};

}  // namespace

class IniFile::Parsed {
public:
    explicit Parsed(std::string raw) {
        const DetectedEncoding detected = DetectEncoding(raw);
        const std::string_view body = std::string_view(raw).substr(detected.bomSize);
        if (detected.encoding == FileEncoding::Utf16LE || detected.encoding == FileEncoding::Utf16BE) {
            text_ = DecodeToUtf8(body, detected.encoding);
            encoding_ = FileEncoding::Utf8;
        } else {
            text_.assign(body);
            encoding_ = detected.encoding;
        }
        Parse();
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
        const auto& index = s->Index();
        const auto it = index.find(name);
        return it == index.end() ? nullptr : &s->lines[it->second];
    }

    // The value as the file holds it, cut to what the profile API's buffer takes.
    std::string_view Wire(const Entry& e) const {
        return CutToBytes(std::string_view(text_).substr(e.begin, e.size), kMaxValueBytes, encoding_);
    }

    std::string Decode(std::string_view bytes) const {
        if (IsAscii(bytes)) return std::string(bytes);
        return encoding_ == FileEncoding::Utf8 ? SanitizeUtf8(bytes) : DecodeToUtf8(bytes, encoding_);
    }

private:
    void Parse() {
        const std::string_view text(text_);
        Section* current = nullptr;   // null outside a section and in a repeated one
        std::size_t pos = 0;
        while (pos < text.size()) {
            std::size_t eol = text.find_first_of("\r\n", pos);
            if (eol == std::string_view::npos) eol = text.size();
            const std::string_view line = Trim(text.substr(pos, eol - pos));
            pos = eol + (eol + 1 < text.size() && text[eol] == '\r' && text[eol + 1] == '\n' ? 2 : 1);

            if (line.empty() || line.front() == ';') continue;
            if (line.front() == '[') {
                const std::size_t close = FindChar(line.substr(1), ']', encoding_);
                if (close != std::string_view::npos) {
                    auto [it, inserted] = sections_.try_emplace(Decode(Trim(line.substr(1, close))));
                    current = inserted ? &it->second : nullptr;
                    continue;
                }
                // Without its "]" it is no header; the profile API reads it as an ordinary line.
            }
            if (current == nullptr) continue;
            const std::size_t eq = FindChar(line, '=', encoding_);
            if (eq == std::string_view::npos) continue;
            const std::string_view rawName = Trim(line.substr(0, eq));
            if (rawName.empty()) continue;
            std::string_view value = Trim(line.substr(eq + 1));
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
                value = value.substr(1, value.size() - 2);
            }
            // Names are nearly always ASCII, which needs no copy: a long channel list costs no allocation per key.
            std::string_view name = rawName;
            if (!IsAscii(rawName)) name = decodedNames_.emplace_back(Decode(rawName));
            current->lines.push_back({name, static_cast<std::size_t>(value.data() - text_.data()), value.size()});
        }
    }

    std::string text_;   // what is parsed: without the byte-order mark, UTF-16 as UTF-8
    FileEncoding encoding_ = FileEncoding::Utf8;
    FoldedMap<std::string, Section> sections_;   // name -> first section of that name
    // Key names that are not ASCII, as UTF-8; a deque, so the views into it stay where they are.
    std::deque<std::string> decodedNames_;
};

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
    const auto& index = s->Index();
    keys.reserve(index.size());
    for (std::size_t i = 0; i < s->lines.size(); ++i) {
        const Entry& e = s->lines[i];
        if (index.find(e.name)->second != i) continue;   // a repeat: the first entry of a key wins
        const std::string_view wire = parsed_->Wire(e);
        keys.push_back({std::string(e.name), wire.empty() ? -1 : ProfileInt(wire)});
    }
    return keys;
}

}  // namespace quenbry
