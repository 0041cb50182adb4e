#pragma once
// How LibreOffice Calc is started on the downloaded CSV so that it opens the file at once: given
// the whole text import setting on its command line, Calc skips its Text Import dialog.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quenbry {

// The character set codes of Calc's CSV filter.
inline constexpr int kCalcCharsetUtf8 = 76;
inline constexpr int kCalcCharsetWindows932 = 60;   // Shift_JIS with the Windows extensions (①, ㈱, ～)

// 76 (UTF-8) when head is valid UTF-8, with or without a byte-order mark, and when head is empty;
// a UTF-8 byte-order mark decides on its own; anything else 60 (Shift_JIS, code page 932). A UTF-8
// sequence left incomplete at the very end of head counts as valid only when moreFollows (the
// sample cut the file there).
int CalcCsvCharset(std::string_view head, bool moreFollows);

// Calc's CSV filter options for a file that begins with head: comma-separated, '"' around text,
// the character set of CalcCsvCharset, from the first line, Japanese number and date rules so that
// "2024/03/05 08:00:00" becomes a date-time, and a cell that begins with '=' kept as text.
std::string CalcCsvFilterOptions(std::string_view head, bool moreFollows);

// The same options for a file whose character set code is already known.
std::string CalcCsvFilterOptions(int charset);

// "--infilter=Text - txt - csv (StarCalc):<options>" for the file at csv, its character set
// decided on the whole file (CsvFileCharset); a file that cannot be read gets the options of an
// empty one (Calc then reports the file itself).
std::string CalcInfilterArgument(const std::filesystem::path& csv);

// The arguments of soffice that open csv in Calc without the import dialog: "--calc", the
// --infilter argument, and the path as one argument ("./" put before a path that begins with '-',
// which soffice would take for an option).
std::vector<std::string> CalcArguments(const std::filesystem::path& csv);

// "--accept=pipe,name=<pipe>;urp;": Calc (or the Calc already running, which gets it passed on)
// listens for UNO connections on that local pipe, through which the time column is formatted.
std::string CalcAcceptArgument(std::string_view pipe);

}  // namespace quenbry
