/*
 * Maps the platform's spreadsheet start onto the stage's result code: -1 started, 0 not.
 */
#include "workflow/OpenWithExcel.h"

namespace quenbry {

std::int16_t OpenWithExcel(Platform& platform, const std::filesystem::path& csv) {
    return platform.OpenInSpreadsheet(csv) ? std::int16_t{-1} : std::int16_t{0};
}

}  // namespace quenbry
