#pragma once
// Opening the downloaded CSV in the spreadsheet program.
#include <cstdint>
#include <string>

namespace quenbry {

// Starts the spreadsheet program found on PATH on path (one argument, blanks and all), detached.
// -1 when it was started, 0 when none was found or the start failed. Shows nothing.
std::int16_t OpenWithExcel(const std::string& path);

}  // namespace quenbry
