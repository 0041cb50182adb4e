#include "platform/posix/CalcImport.h"

#include "platform/CsvCharset.h"

namespace quenbry {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kFilterName = "Text - txt - csv (StarCalc)";

// Without a language Calc reads with the locale of its user interface, and an English one leaves
// "2024/03/05 08:00:00" as text; Japanese reads year/month/day, the order the servers write.
constexpr int kLanguageJapanese = 1041;

}  // namespace

int CalcCsvCharset(std::string_view head, bool moreFollows) {
    if (head.starts_with(kUtf8Bom)) return kCalcCharsetUtf8;
    Utf8Scan scan;
    scan.Feed(head);
    return (moreFollows ? scan.valid() : scan.complete()) ? kCalcCharsetUtf8 : kCalcCharsetWindows932;
}

std::string CalcCsvFilterOptions(std::string_view head, bool moreFollows) {
    return CalcCsvFilterOptions(CalcCsvCharset(head, moreFollows));
}

std::string CalcCsvFilterOptions(int charset) {
    // 1 field separator ',' (44); 2 text delimiter '"' (34); 3 character set; 4 first line read;
    // 5 column formats: none, every column "Standard"; 6 language; 7 quoted field as text: false,
    // so a quoted date-time is still a date-time; 8 detect special numbers: true, without which
    // date-times stay text; 9-12 export only; 13 evaluate formulas: false. Calc evaluates a cell
    // that begins with '=' when token 13 is left out, whatever a shorter string says.
    return "44,34," + std::to_string(charset) + ",1,," +
           std::to_string(kLanguageJapanese) + ",false,true,,,,,false";
}

std::string CalcInfilterArgument(const std::filesystem::path& csv) {
    const int charset = CsvFileCharset(csv) == CsvCharset::Utf8 ? kCalcCharsetUtf8 : kCalcCharsetWindows932;
    return "--infilter=" + std::string(kFilterName) + ":" + CalcCsvFilterOptions(charset);
}

std::string CalcAcceptArgument(std::string_view pipe) {
    return "--accept=pipe,name=" + std::string(pipe) + ";urp;";
}

std::vector<std::string> CalcArguments(const std::filesystem::path& csv) {
    std::string path = csv.string();
    if (path.starts_with('-')) path = "./" + path;
    return {"--calc", CalcInfilterArgument(csv), path};
}

}  // namespace quenbry
