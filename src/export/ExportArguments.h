#pragma once
// The command line of quenbry-export: the span as the twelve field texts, the settings file, the
// output file and --open, and its help text.
#include <string>
#include <vector>

#include "fields/DateTimeFields.h"

namespace quenbry {

// A local wall-clock time to the second, as the caller's clock reads it.
struct LocalTime {
    int year = 2000;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

struct ExportRequest {
    DateTimeTexts fields;                     // the span as the window's fields would hold it
    std::string settingsFile = "Quenbry.ini"; // UTF-8, as given
    std::string outputFile;                   // UTF-8, as given; empty: SAVE_PATH/SAVE_FILE
    bool open = false;                        // the spreadsheet opens the result
    bool help = false;                        // --help: nothing else was looked at
};

struct ParsedArguments {
    bool ok = false;
    ExportRequest request;
    std::string error;   // one line saying what is wrong, when not ok
};

// args without the program's name, UTF-8. Exactly one span: --start and --end together
// ("YYYY/MM/DD hh:mm:ss", "-" also between the date's parts, month to second one or two digits),
// --previous-day (the day before now's, 00:00:00 to 23:59:59) or --last N with s, m, h or d (the N
// seconds ending with the second before now; N from 1 to 366 days' worth). "--opt value" and
// "--opt=value" both; an option given twice, an unknown one or a missing value is an error. Values
// outside the fields' ranges are left to the field rules. --help anywhere wins over every error.
ParsedArguments ParseExportArguments(const std::vector<std::string>& args, const LocalTime& now);

// The --help text: usage, the options, the exit codes; ends with a line end.
std::string ExportUsage();

}  // namespace quenbry
