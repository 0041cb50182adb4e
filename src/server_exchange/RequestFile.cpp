#include "server_exchange/RequestFile.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

#include "fields/DateTimeRules.h"
#include "platform/Utf8Path.h"
#include "server_exchange/TempName.h"

namespace quenbry {

namespace {

constexpr const char* kLineEnd = "\r\n";

// The channel number k of a key "QEB<k>" (letters in any case, digits without leading zeros),
// or 0 when the key is no channel key or k lies beyond `last`.
std::int64_t ChannelKeyNumber(const std::string& key, std::int64_t last) {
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

std::vector<std::int32_t> ReadChannelList(const IniFile& ini) {
    std::vector<std::int32_t> channels;
    const std::int64_t n = ini.Int(SEC_QEB_CONFIG, KEY_QEB_COUNT);
    if (n == -1) return channels;
    const std::int64_t last = n + 1;
    if (last < 1) return channels;

    const std::vector<IniKeyInt> entries = ini.SectionInts(SEC_QEB_CONFIG);
    // One allocation for the whole list: growing it key by key costs more than the parse itself.
    std::vector<std::pair<std::int64_t, std::int32_t>> found;
    found.reserve(entries.size());
    for (const IniKeyInt& entry : entries) {
        const std::int64_t k = ChannelKeyNumber(entry.key, last);
        if (k >= 1 && entry.value > 0) found.emplace_back(k, entry.value);
    }
    // Each key number occurs once (first entry wins), so the order by number is the reading order.
    // Files list their keys in order nearly always; then there is nothing to sort.
    if (!std::is_sorted(found.begin(), found.end())) std::sort(found.begin(), found.end());
    channels.reserve(found.size());
    for (const auto& [k, value] : found) channels.push_back(value);
    return channels;
}

std::string FormatRequestFile(const DateTimeTexts& fields, const std::vector<std::int32_t>& channels) {
    std::string bytes;
    bytes.reserve(64 + channels.size() * 16);
    bytes.append("START_DATETIME\t").append(RequestStamp(fields, StartRow)).append(kLineEnd);
    bytes.append("END_DATETIME\t").append(RequestStamp(fields, EndRow)).append(kLineEnd);
    for (const std::int32_t channel : channels) {
        bytes.append(KEY_QEB_PREFIX).append("\t").append(std::to_string(channel)).append(kLineEnd);
    }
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
    const std::string bytes = FormatRequestFile(fields, ReadChannelList(IniFile::Read(PathFromUtf8(iniFile))));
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
