#include "platform/CsvCharset.h"

#include <cstring>
#include <fstream>
#include <vector>

namespace quenbry {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Big enough that a file of hundreds of megabytes costs few reads, small enough to stay in cache.
constexpr std::size_t kBlockBytes = 1 << 20;

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

}  // namespace

void Utf8Scan::Feed(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t at = 0;
    while (valid_ && at < n) {
        if (need_ == 0) {
            // A CSV of numbers and stamps is nearly all ASCII: eight bytes are looked at in one go.
            while (at + 8 <= n) {
                std::uint64_t word;
                std::memcpy(&word, p + at, sizeof word);
                if ((word & kHighBits) != 0) break;
                at += 8;
            }
            if (at == n) break;
            const unsigned char lead = p[at++];
            if (lead < 0x80) continue;
            low_ = 0x80;
            high_ = 0xBF;
            if (lead >= 0xC2 && lead <= 0xDF) {
                need_ = 1;
            } else if (lead >= 0xE0 && lead <= 0xEF) {
                need_ = 2;
                if (lead == 0xE0) low_ = 0xA0;    // overlong below U+0800
                if (lead == 0xED) high_ = 0x9F;   // surrogates U+D800..U+DFFF
            } else if (lead >= 0xF0 && lead <= 0xF4) {
                need_ = 3;
                if (lead == 0xF0) low_ = 0x90;    // overlong below U+10000
                if (lead == 0xF4) high_ = 0x8F;   // above U+10FFFF
            } else {
                valid_ = false;
            }
            continue;
        }
        const unsigned char next = p[at++];
        if (next < low_ || next > high_) {
            valid_ = false;
            continue;
        }
        low_ = 0x80;
        high_ = 0xBF;
        --need_;
    }
}

CsvCharset CsvFileCharset(const std::filesystem::path& csv) {
    std::ifstream file(csv, std::ios::binary);
    if (!file) return CsvCharset::Utf8;
    std::vector<char> block(kBlockBytes);
    Utf8Scan scan;
    bool first = true;
    for (;;) {
        file.read(block.data(), static_cast<std::streamsize>(block.size()));
        const auto got = static_cast<std::size_t>(file.gcount());
        if (got == 0) break;
        const std::string_view bytes(block.data(), got);
        if (first && bytes.starts_with(kUtf8Bom)) return CsvCharset::Utf8;
        first = false;
        scan.Feed(bytes);
        if (!scan.valid()) return CsvCharset::Cp932;
    }
    // A read error part way counts as what was read so far: the spreadsheet will say the rest.
    return scan.complete() ? CsvCharset::Utf8 : CsvCharset::Cp932;
}

}  // namespace quenbry
