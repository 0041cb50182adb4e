#include "server_exchange/RequestFile.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "fields/DateTimeRules.h"
#include "platform/Utf8Path.h"
#include "server_exchange/TempName.h"

namespace quenbry {

namespace {

constexpr const char* kLineEnd = "\r\n";

// The channel number k of a key "QEB<k>" (letters in any case, digits without leading zeros),
// or 0 when the key is no channel key or k lies beyond `last`. The number names the key exactly:
// two keys with one number are one key to the reader.
std::int64_t ChannelKeyNumber(std::string_view key, std::int64_t last) {
    const std::string_view prefix = KEY_QEB_PREFIX;
    if (key.size() <= prefix.size() || key[prefix.size()] == '0') return 0;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char c = key[i];
        const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        if (upper != prefix[i]) return 0;
    }
    std::int64_t k = 0;
    for (std::size_t i = prefix.size(); i < key.size(); ++i) {
        if (key[i] < '0' || key[i] > '9') return 0;
        k = k * 10 + (key[i] - '0');
        if (k > last) return 0;   // also keeps k far from overflowing
    }
    return k;
}

}  // namespace

std::string RequestStamp(const DateTimeTexts& fields, int row) {
    std::string stamp;
    for (int part = 0; part < DateTimePartCount; ++part) {
        const int digits = MinDigits(static_cast<DateTimePart>(part));
        // The check takes an empty hour, minute or second as 0, and the server reads the stamp by
        // position: an empty part must still fill its digits.
        const std::string& text = fields[row][part];
        stamp += text.empty() ? std::string(static_cast<std::size_t>(digits), '0') : ZeroFill(text, digits);
    }
    return stamp;
}

namespace {

// QEB_COUNT is at most the largest 32-bit number, so no key beyond this one is ever read.
constexpr std::int64_t kLastReadable = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;

// The channel list of a section that names QEB_COUNT before its channel keys and lists them once
// each in ascending order, as nearly every file does: written as the walk goes, nothing kept per
// key. nullopt for any other section.
std::optional<std::vector<std::int32_t>> ChannelListInOrder(const IniFile& ini) {
    std::vector<std::int32_t> channels;
    channels.reserve(ini.SectionLineCount(SEC_QEB_CONFIG));
    std::optional<std::int32_t> count;
    std::int64_t previous = 0;
    bool inOrder = true;
    ini.ForEachEntryInt(SEC_QEB_CONFIG, [&](std::string_view key, std::int32_t value) {
        if (!inOrder) return;
        const std::int64_t k = ChannelKeyNumber(key, kLastReadable);
        if (k == 0) {
            if (!count && IniNamesMatch(key, KEY_QEB_COUNT)) count = value;
            return;
        }
        if (!count || k <= previous) {
            inOrder = false;
            return;
        }
        previous = k;
        if (k <= std::int64_t{*count} + 1 && value > 0) channels.push_back(value);
    });
    if (!inOrder) return std::nullopt;
    return channels;   // empty without QEB_COUNT: the first channel key would have ended the walk

}

// Any section: every channel key's number and value kept in file order, then ordered by number,
// the first entry of each number winning, as it wins for its name.
std::vector<std::int32_t> ChannelListSorted(const IniFile& ini) {
    std::vector<std::pair<std::uint32_t, std::int32_t>> keys;
    keys.reserve(ini.SectionLineCount(SEC_QEB_CONFIG));
    std::optional<std::int32_t> count;
    ini.ForEachEntryInt(SEC_QEB_CONFIG, [&](std::string_view key, std::int32_t value) {
        const std::int64_t k = ChannelKeyNumber(key, kLastReadable);
        if (k == 0) {
            if (!count && IniNamesMatch(key, KEY_QEB_COUNT)) count = value;
            return;
        }
        keys.emplace_back(static_cast<std::uint32_t>(k), value);
    });
    std::vector<std::int32_t> channels;
    if (!count || *count < 0) return channels;
    const std::int64_t last = std::int64_t{*count} + 1;
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    keys.erase(std::unique(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
               keys.end());
    channels.reserve(keys.size());
    for (const auto& [k, value] : keys) {
        if (k > last) break;
        if (value > 0) channels.push_back(value);
    }
    return channels;
}

}  // namespace

std::vector<std::int32_t> ReadChannelList(const IniFile& ini) {
    if (std::optional<std::vector<std::int32_t>> channels = ChannelListInOrder(ini)) return std::move(*channels);
    return ChannelListSorted(ini);
}

std::string FormatRequestFile(const DateTimeTexts& fields, const std::vector<std::int32_t>& channels) {
    const std::string_view prefix = KEY_QEB_PREFIX;
    const std::string_view lineEnd = kLineEnd;
    std::string bytes;
    // Sized once, to the byte: a long channel list would otherwise be copied as it grows, and a
    // generous guess takes memory that the request never uses.
    char digits[16];
    const auto number = [&digits](std::int32_t value) {
        return std::string_view(digits, static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits));
    };
    std::size_t size = 0;
    for (const std::int32_t channel : channels) size += prefix.size() + 1 + number(channel).size() + lineEnd.size();
    bytes.reserve(64 + size);
    bytes.append("START_DATETIME\t").append(RequestStamp(fields, StartRow)).append(lineEnd);
    bytes.append("END_DATETIME\t").append(RequestStamp(fields, EndRow)).append(lineEnd);
    for (const std::int32_t channel : channels) bytes.append(prefix).append(1, '\t').append(number(channel)).append(lineEnd);
    return bytes;
}

std::int16_t WriteRequestFile(const DateTimeTexts& fields, const std::string& iniFile, const std::string& outFile) {
    namespace fs = std::filesystem;
    const fs::path path = PathFromUtf8(outFile);
    // The request is written beside its place and renamed over it: a link there is replaced, never
    // followed, and the upload never finds half a request. The name is new and random, and looked
    // for first, so an existing file or link is never opened.
    std::string prefix = ".";   // ".Quenbry.dat.<16 hex digits>.tmp"
    prefix += Utf8FromPath(path.filename());
    prefix += '.';
    const fs::path temp = FreeNameBeside(path, prefix, 16, ".tmp");
    if (temp.empty()) return -1;
    std::error_code ec;
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return -1;
    // The reading is let go before the request is made: the file's bytes and the request's are
    // never held at once.
    const std::vector<std::int32_t> channels = ReadChannelList(IniFile::Read(PathFromUtf8(iniFile)));
    const std::string bytes = FormatRequestFile(fields, channels);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        fs::remove(temp, ec);
        return -2;
    }
    fs::rename(temp, path, ec);
    if (ec) {
        fs::remove(temp, ec);
        return -1;
    }
    return 0;
}

}  // namespace quenbry
