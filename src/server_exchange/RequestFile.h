#pragma once
// The request file Quenbry.dat: the span and the channel list for the extraction command.
#include <cstdint>
#include <string>
#include <vector>

#include "fields/DateTimeFields.h"
#include "settings/Const.h"
#include "settings/IniFile.h"

namespace quenbry {

// One row's six fields zero-filled (year to 4 digits, the rest to 2) and joined; an empty field is
// all zeros ("" hour -> "00"), any other field that is no plain number is taken as it stands.
std::string RequestStamp(const DateTimeTexts& fields, int row);

// The values above 0 of QEB1 .. QEB<n+1> in [QEB_CONFIG] of ini, n = QEB_COUNT, in key order,
// exactly as reading each key with GetIniInt would give them. None when n is -1 or less or the
// file is missing. Walks the keys the file holds, so a huge n costs nothing.
std::vector<std::int32_t> ReadChannelList(const IniFile& ini);

// The file's bytes: "START_DATETIME" TAB stamp, "END_DATETIME" TAB stamp, one "QEB" TAB number
// line per channel, CR LF after every line, nothing else.
std::string FormatRequestFile(const DateTimeTexts& fields, const std::vector<std::int32_t>& channels);

// Writes outFile anew from the fields and the channel list of one reading of iniFile (paths in
// UTF-8), through a temporary file beside it renamed over it: a link at outFile is replaced, not
// followed. 0 written; -1 the temporary file could not be created or not put in place; -2 writing
// or closing failed. On failure an existing outFile is left as it was and no temporary file stays.
std::int16_t WriteRequestFile(const DateTimeTexts& fields, const std::string& iniFile = IniFilePath,
                              const std::string& outFile = RequestFileName);

}  // namespace quenbry
