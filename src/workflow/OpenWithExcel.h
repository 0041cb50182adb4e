#pragma once
// Opening the downloaded CSV in the spreadsheet program.
#include <cstdint>
#include <filesystem>

#include "platform/Platform.h"

namespace quenbry {

// Starts the platform's spreadsheet program on csv, not waited for. -1 when it was started, 0 when
// none was found or the start failed. Shows nothing.
std::int16_t OpenWithExcel(Platform& platform, const std::filesystem::path& csv);

}  // namespace quenbry
