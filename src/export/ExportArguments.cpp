/*
 * Turns quenbry-export's command-line words into an ExportRequest whose span is held as the twelve
 * field texts the window would show. ParseExportArguments first scans for --help, then gathers
 * each option into a Given, refusing unknown, repeated or valueless ones. It then turns exactly
 * one span form into the start and end rows. Those rows are either split from the given text or
 * computed from now through DaysFromCivil and CivilFromSeconds, then zero-padded by FieldsOf.
 * Checks on the fields' ranges are left to the field rules. ExportUsage builds the help text,
 * taking its exit-code lines from ExportExitTable.
 */
#include "export/ExportArguments.h"

#include <cstdint>
#include <cstdio>
#include <optional>

#include "export/ExportExitCodes.h"

namespace quenbry {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
// A longer span always crosses a year, which the field rules refuse anyway; saying so here is
// clearer, and it keeps the arithmetic far from any overflow.
constexpr std::int64_t kLongestLast = 366 * kSecondsPerDay;

// True when the length lies in [low, high] and every character is an ASCII digit, so an empty
// string passes only when low is 0.
bool IsDigits(const std::string& s, std::size_t low, std::size_t high) {
    if (s.size() < low || s.size() > high) return false;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Splits "YYYY/MM/DD hh:mm:ss" into its six parts; none when its shape is not that.
std::optional<std::array<std::string, DateTimePartCount>> SplitDateTime(const std::string& text) {
    std::array<std::string, DateTimePartCount> parts;
    std::size_t part = 0;
    char dateSeparator = 0;
    for (char c : text) {
        const bool digit = c >= '0' && c <= '9';
        if (digit) {
            parts[part].push_back(c);
            continue;
        }
        // Year/month and month/day take the same separator, "/" or "-"; then one blank, then ":".
        bool fits = false;
        if (part == Year || part == Month) {
            // The first date separator seen fixes the one the second must match, so "2024-01/05
            // ..." is refused.
            if (dateSeparator == 0 && (c == '/' || c == '-')) dateSeparator = c;
            fits = c == dateSeparator;
        } else if (part == Day) {
            fits = c == ' ';
        } else if (part == Hour || part == Min) {
            fits = c == ':';
        }
        // A separator must follow at least one digit, so "2024//01" or a leading "/" fails. Once
        // part reaches Sec, no non-digit fits, which also keeps part inside the array.
        if (!fits || parts[part].empty()) return std::nullopt;
        ++part;
    }
    // Five separators must have been passed; "2024/01/05" stops at Day and is refused.
    if (part != Sec) return std::nullopt;
    // The year must be exactly four digits and the rest one or two, so "2024-1-5 7:8:9" is
    // accepted, while "2024/001/05 00:00:00" and a text ending in ":" fail here.
    if (!IsDigits(parts[Year], 4, 4)) return std::nullopt;
    for (int p = Month; p < DateTimePartCount; ++p) {
        if (!IsDigits(parts[p], 1, 2)) return std::nullopt;
    }
    return parts;
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back (the usual era-of-400-years method).
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
    // Shifts to a March-based year so the leap day ends the year. Trace for 1970-01-01: y=1969,
    // era=4, yoe=369, doy=306, doe=135080, and 584388+135080-719468=0.
    y -= m <= 2;
    // Floors the division for negative years, since C++ division truncates toward zero.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

LocalTime CivilFromSeconds(std::int64_t seconds) {
    std::int64_t days = seconds / kSecondsPerDay;
    std::int64_t rest = seconds % kSecondsPerDay;
    // Floors seconds into whole days so a negative input keeps a time of day in 0..86399; -1
    // becomes day -1 at 86399, that is 1969-12-31 23:59:59.
    if (rest < 0) {
        rest += kSecondsPerDay;
        --days;
    }
    // 719468 is the day count from 0000-03-01 to 1970-01-01, so z counts days from a March-based
    // epoch, matching DaysFromCivil.
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    LocalTime t;
    t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the next civil year, because the count runs from March.
    t.year = static_cast<int>(yoe + era * 400 + (t.month <= 2));
    t.hour = static_cast<int>(rest / 3600);
    t.minute = static_cast<int>(rest / 60 % 60);
    t.second = static_cast<int>(rest % 60);
    return t;
}

std::int64_t SecondsOf(const LocalTime& t) {
    // Plain wall-clock arithmetic with no time zone or daylight-saving step, so --last counts
    // clock seconds, not elapsed ones.
    return DaysFromCivil(t.year, t.month, t.day) * kSecondsPerDay + t.hour * 3600 + t.minute * 60 + t.second;
}

std::string Padded(int value, int width) {
    char text[16];
    // "%0*d" pads to the width with leading zeros (7 becomes "07"), and a wider value is printed
    // whole.
    std::snprintf(text, sizeof text, "%0*d", width, value);
    return text;
}

std::array<std::string, DateTimePartCount> FieldsOf(const LocalTime& t) {
    return {Padded(t.year, 4), Padded(t.month, 2), Padded(t.day, 2),
            Padded(t.hour, 2), Padded(t.minute, 2), Padded(t.second, 2)};
}

// "90s", "15m", "1h", "2d": seconds, or none when it is no such text or too long.
std::optional<std::int64_t> SpanSeconds(const std::string& text) {
    if (text.size() < 2) return std::nullopt;
    const std::string digits = text.substr(0, text.size() - 1);
    // At most nine digits keeps the product well inside int64 before the range check: 999999999 ×
    // 86400 is about 8.6e13.
    if (!IsDigits(digits, 1, 9)) return std::nullopt;
    std::int64_t unit = 0;
    switch (text.back()) {
        case 's': unit = 1; break;
        case 'm': unit = 60; break;
        case 'h': unit = 3600; break;
        case 'd': unit = kSecondsPerDay; break;
        default: return std::nullopt;
    }
    const std::int64_t seconds = std::stoll(digits) * unit;
    // "0s" is refused, and so is anything above 366 days (31622400 s): "366d" and "8784h" pass,
    // "367d" fails.
    if (seconds < 1 || seconds > kLongestLast) return std::nullopt;
    return seconds;
}

ParsedArguments Failed(std::string error) {
    ParsedArguments parsed;
    parsed.error = std::move(error);
    return parsed;
}

// Holds what each option gave before any span rule is applied, so options may come in any order.
struct Given {
    std::optional<std::string> start, end, last, settings, output;
    bool previousDay = false;
    bool open = false;
};

}  // namespace

ParsedArguments ParseExportArguments(const std::vector<std::string>& args, const LocalTime& now) {
    // --help is searched for before anything else is parsed, so it wins even over an unknown
    // argument placed before it.
    for (const std::string& a : args) {
        if (a == "--help" || a == "-h") {
            ParsedArguments parsed;
            parsed.ok = true;
            parsed.request.help = true;
            return parsed;
        }
    }

    Given given;
    for (std::size_t k = 0; k < args.size(); ++k) {
        std::string name = args[k];
        std::optional<std::string> inlineValue;
        // Only words starting with "--" split, at their first "=": "--output=a=b.csv" gives the
        // name "--output" and the value "a=b.csv".
        if (const std::size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name.resize(eq);
        }
        std::optional<std::string>* slot = nullptr;
        bool* flag = nullptr;
        if (name == "--start") slot = &given.start;
        else if (name == "--end") slot = &given.end;
        else if (name == "--last") slot = &given.last;
        else if (name == "--settings") slot = &given.settings;
        else if (name == "--output") slot = &given.output;
        else if (name == "--previous-day") flag = &given.previousDay;
        else if (name == "--open") flag = &given.open;
        else return Failed("unknown argument '" + args[k] + "'");

        if (flag != nullptr) {
            if (inlineValue) return Failed(name + " takes no value");
            // A flag named twice, even as "--open --open", is an error rather than a repeat.
            if (*flag) return Failed(name + " given twice");
            *flag = true;
            continue;
        }
        if (slot->has_value()) return Failed(name + " given twice");
        if (inlineValue) {
            *slot = *inlineValue;
        } else if (k + 1 < args.size()) {
            *slot = args[++k];
        } else {
            return Failed(name + " needs a value");
        }
        // "--start=" or an empty following word is refused like a missing value.
        if ((*slot)->empty()) return Failed(name + " needs a value");
    }

    ParsedArguments parsed;
    ExportRequest& r = parsed.request;
    // --start and --end count together as one span, so each alone still counts as one and is
    // reported below as lacking its partner.
    const int spans = (given.start || given.end ? 1 : 0) + (given.previousDay ? 1 : 0) + (given.last ? 1 : 0);
    if (spans == 0) return Failed("no span: give --start and --end, --previous-day or --last");
    if (spans > 1) return Failed("give one span only: --start and --end, --previous-day or --last");

    if (given.start || given.end) {
        if (!given.start) return Failed("--end needs --start");
        if (!given.end) return Failed("--start needs --end");
        const auto start = SplitDateTime(*given.start);
        if (!start) return Failed("--start '" + *given.start + "' is not YYYY/MM/DD hh:mm:ss");
        const auto end = SplitDateTime(*given.end);
        if (!end) return Failed("--end '" + *given.end + "' is not YYYY/MM/DD hh:mm:ss");
        r.fields[StartRow] = *start;
        r.fields[EndRow] = *end;
    } else if (given.previousDay) {
        // Takes today's day count minus one and converts back at midnight; with now on 2024-03-01
        // the span is 2024-02-29 00:00:00 to 23:59:59.
        const std::int64_t today = DaysFromCivil(now.year, now.month, now.day);
        LocalTime day = CivilFromSeconds((today - 1) * kSecondsPerDay);
        r.fields[StartRow] = FieldsOf(day);
        day.hour = 23;
        day.minute = 59;
        day.second = 59;
        r.fields[EndRow] = FieldsOf(day);
    } else {
        const auto seconds = SpanSeconds(*given.last);
        if (!seconds) {
            return Failed("--last '" + *given.last + "' is not a number with s, m, h or d, at most 366 days");
        }
        // The span ends one second before now and holds exactly the requested number of seconds;
        // at 12:00:00, --last 90s gives 11:58:30 to 11:59:59.
        const std::int64_t end = SecondsOf(now) - 1;
        r.fields[StartRow] = FieldsOf(CivilFromSeconds(end - *seconds + 1));
        r.fields[EndRow] = FieldsOf(CivilFromSeconds(end));
    }
    // When --settings is not given, the request keeps its default settings file name.
    if (given.settings) r.settingsFile = *given.settings;
    if (given.output) {
        // Only the text after the last "/" or "\" is checked, so "out/", "dir/." and "dir/.." are
        // refused while "dir/..x" is kept.
        const std::size_t cut = given.output->find_last_of("/\\");
        const std::string name = cut == std::string::npos ? *given.output : given.output->substr(cut + 1);
        if (name.empty() || name == "." || name == "..") {
            return Failed("--output '" + *given.output + "' names a folder, not a file");
        }
        r.outputFile = *given.output;
    }
    r.open = given.open;
    parsed.ok = true;
    return parsed;
}

std::string ExportUsage() {
    std::string text =
        "Usage: quenbry-export SPAN [--settings FILE] [--output FILE] [--open]\n"
        "\n"
        "Runs the extraction of per-second data on the data server without a window, as the\n"
        "window's button does, and saves the CSV. For scheduled runs (cron, Task Scheduler).\n"
        "\n"
        "SPAN, one of:\n"
        "  --start \"YYYY/MM/DD hh:mm:ss\" --end \"YYYY/MM/DD hh:mm:ss\"\n"
        "                     the span, both ends included, in one year (as in the window)\n"
        "  --previous-day     yesterday, 00:00:00 to 23:59:59 local time\n"
        "  --last N{s|m|h|d}  the last N seconds, minutes, hours or days, ending with the second\n"
        "                     before the program started (started at 09:00:00, --last 1h is\n"
        "                     08:00:00 to 08:59:59), local wall-clock time, at most 366 days\n"
        "\n"
        "  --settings FILE    the settings file (default: Quenbry.ini in the current folder); the\n"
        "                     run takes place in that file's folder, where the request file\n"
        "                     Quenbry.dat is written, and relative paths in it count from there\n"
        "  --output FILE      save the CSV as FILE (default: SAVE_PATH/SAVE_FILE of the settings);\n"
        "                     a relative FILE counts from the current folder\n"
        "  --open             open the CSV in the spreadsheet program afterwards\n"
        "  --help             this text\n"
        "\n"
        "Each stage's status text and the transfers' progress go to standard error, the saved\n"
        "CSV's path to standard output. Exit status:\n";
    // Each exit row becomes one line: the code right-aligned in four columns (3 becomes "   3"),
    // its meaning, and the status text in parentheses when there is one.
    for (const ExportExitRow& row : ExportExitTable()) {
        std::string code = std::to_string(static_cast<int>(row.code));
        code.insert(0, 4 - code.size(), ' ');
        text += code + "  " + row.meaning;
        if (*row.status != '\0') text += std::string(" (") + row.status + ")";
        text += "\n";
    }
    return text;
}

}  // namespace quenbry
