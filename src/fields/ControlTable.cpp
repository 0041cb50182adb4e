/*
 * Builds a row's six field texts from a local date-time, zero-padded to each part's field length.
 */
#include "fields/ControlTable.h"

#include <cstdio>

namespace quenbry::ui {

std::array<std::string, DateTimePartCount> ClockFill(int year, int month, int day, int hour, int minute, int second) {
    const int values[DateTimePartCount] = {year, month, day, hour, minute, second};
    std::array<std::string, DateTimePartCount> texts;
    for (int p = 0; p < DateTimePartCount; ++p) {
        char text[16];
        // The "*" takes the width from FieldLength, so month 3 gives "03" and year 24 gives
        // "0024"; 16 chars hold any int.
        std::snprintf(text, sizeof text, "%0*d", FieldLength(p), values[p]);
        texts[p] = text;
    }
    return texts;
}

}  // namespace quenbry::ui
