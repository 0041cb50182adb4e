#include "platform/posix/CalcImport.h"

#include <fstream>

namespace quenbry {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kFilterName = "Text - txt - csv (StarCalc)";

// Without a language Calc reads with the locale of its user interface, and an English one leaves
// "2024/03/05 08:00:00" as text; Japanese reads year/month/day, the order the servers write.
constexpr int kLanguageJapanese = 1041;

enum class Sequence { Valid, Invalid, Incomplete };

// The UTF-8 sequence that starts at bytes[at]: its length in `length` when Valid. Strict: no
// overlong forms, no surrogates, nothing above U+10FFFF. Incomplete when bytes end inside a
// sequence that was well-formed up to there.
Sequence ReadSequence(std::string_view bytes, std::size_t at, std::size_t& length) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    unsigned char low = 0x80;   // the range of the second byte, narrowed where the lead demands
    unsigned char high = 0xBF;
    if (lead < 0x80) {
        length = 1;
        return Sequence::Valid;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;    // overlong below U+0800
        if (lead == 0xED) high = 0x9F;   // surrogates U+D800..U+DFFF
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;    // overlong below U+10000
        if (lead == 0xF4) high = 0x8F;   // above U+10FFFF
    } else {
        return Sequence::Invalid;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (at + k >= bytes.size()) return Sequence::Incomplete;
        const auto byte = static_cast<unsigned char>(bytes[at + k]);
        const unsigned char lo = k == 1 ? low : 0x80;
        const unsigned char hi = k == 1 ? high : 0xBF;
        if (byte < lo || byte > hi) return Sequence::Invalid;
    }
    return Sequence::Valid;
}

bool IsUtf8(std::string_view bytes, bool moreFollows) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t length = 0;
        switch (ReadSequence(bytes, at, length)) {
            case Sequence::Valid: at += length; break;
            case Sequence::Incomplete: return moreFollows;
            case Sequence::Invalid: return false;
        }
    }
    return true;
}

}  // namespace

int CalcCsvCharset(std::string_view head, bool moreFollows) {
    if (head.starts_with(kUtf8Bom)) return kCalcCharsetUtf8;
    return IsUtf8(head, moreFollows) ? kCalcCharsetUtf8 : kCalcCharsetWindows932;
}

std::string CalcCsvFilterOptions(std::string_view head, bool moreFollows) {
    // 1 field separator ',' (44); 2 text delimiter '"' (34); 3 character set; 4 first line read;
    // 5 column formats: none, every column "Standard"; 6 language; 7 quoted field as text: false,
    // so a quoted date-time is still a date-time; 8 detect special numbers: true, without which
    // date-times stay text; 9-12 export only; 13 evaluate formulas: false. Calc evaluates a cell
    // that begins with '=' when token 13 is left out, whatever a shorter string says.
    return "44,34," + std::to_string(CalcCsvCharset(head, moreFollows)) + ",1,," +
           std::to_string(kLanguageJapanese) + ",false,true,,,,,false";
}

std::string CalcInfilterArgument(const std::filesystem::path& csv) {
    std::string head(kCalcSampleBytes + 1, '\0');
    std::size_t got = 0;
    std::ifstream in(csv, std::ios::binary);
    if (in) {
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
        got = static_cast<std::size_t>(in.gcount());
    }
    const bool moreFollows = got > kCalcSampleBytes;
    head.resize(moreFollows ? kCalcSampleBytes : got);
    return "--infilter=" + std::string(kFilterName) + ":" + CalcCsvFilterOptions(head, moreFollows);
}

std::vector<std::string> CalcArguments(const std::filesystem::path& csv) {
    std::string path = csv.string();
    if (path.starts_with('-')) path = "./" + path;
    return {"--calc", CalcInfilterArgument(csv), path};
}

}  // namespace quenbry
