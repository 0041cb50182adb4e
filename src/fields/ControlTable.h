#pragma once
// The window's controls for both windows: names, identifiers, kinds, captions, the twips layout and
// the client size, the fields' lengths and the clock fill. The Qt window and the Win32 window build
// themselves from this table and the tests find the controls by it, so a caption, a name or a
// position exists in one place only. Standard C++: no toolkit header.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fields/DateTimeFields.h"

namespace quenbry::ui {

enum class ControlKind { Label, Frame, Field, Button };

struct ControlSpec {
    const char* name;     // the object name (Qt) and the tests' name: txtYear_0, btnExec ...
    int id;               // the control identifier (Win32 GetDlgCtrlID); never IDOK (1) or IDCANCEL (2)
    ControlKind kind;
    int frame;            // -1 on the window itself, else the row of the frame it sits in
    int left, top, width, height;   // twips, from the window's client corner or the frame's outer corner
    const char* caption;  // UTF-8; a field's is its placeholder until the clock fill
    int row;              // a field's or a unit label's row, else -1
    int part;             // a field's or a unit label's DateTimePart, else -1
};

inline constexpr const char* kWindowTitle = "毎秒データCSVファイル化機能";
inline constexpr int kClientWidthTwips = 6648;
inline constexpr int kClientHeightTwips = 3828;
inline constexpr double kTwipsPerInch = 1440.0;

inline constexpr int kIdInfomation = 1001;
inline constexpr int kIdFrameStart = 1002;   // + row
inline constexpr int kIdFieldStart = 1010;   // + row * 10 + part: 1010..1015, 1020..1025
inline constexpr int kIdUnitStart = 1030;    // + row * 10 + part: 1030..1035, 1040..1045
inline constexpr int kIdExec = 1050;
inline constexpr int kIdMsg = 1051;
inline constexpr int kIdEnd = 1052;

constexpr int FieldId(int row, int part) { return kIdFieldStart + row * 10 + part; }
constexpr int UnitId(int row, int part) { return kIdUnitStart + row * 10 + part; }

// In creation order, which is also the painting order and the Tab order: the hint, then per row the
// frame and its fields and units, then the button, the status line and cmdEnd.
// clang-format off
inline constexpr std::array<ControlSpec, 30> kControls{{
    {"lblInfomation", kIdInfomation, ControlKind::Label, -1, 120, 120, 6372, 252,
     "開始日時・終了日時を入力後に「CSVファイル作成」ボタンを押して下さい。", -1, -1},

    {"fraDateTime_0", kIdFrameStart + 0, ControlKind::Frame, -1, 120, 480, 4164, 780, "開始日時", -1, -1},
    {"txtYear_0",  FieldId(0, Year),  ControlKind::Field, 0, 120, 288, 492, 264, "9999", 0, Year},
    {"lblYear_0",  UnitId(0, Year),   ControlKind::Label, 0, 672, 336, 252, 228, "年", 0, Year},
    {"txtMonth_0", FieldId(0, Month), ControlKind::Field, 0, 912, 288, 276, 264, "99", 0, Month},
    {"lblMonth_0", UnitId(0, Month),  ControlKind::Label, 0, 1248, 336, 252, 252, "月", 0, Month},
    {"txtDay_0",   FieldId(0, Day),   ControlKind::Field, 0, 1488, 288, 276, 264, "99", 0, Day},
    {"lblDay_0",   UnitId(0, Day),    ControlKind::Label, 0, 1824, 336, 252, 252, "日", 0, Day},
    {"txtHour_0",  FieldId(0, Hour),  ControlKind::Field, 0, 2352, 288, 276, 264, "99", 0, Hour},
    {"lblHour_0",  UnitId(0, Hour),   ControlKind::Label, 0, 2640, 336, 252, 228, "時", 0, Hour},
    {"txtMin_0",   FieldId(0, Min),   ControlKind::Field, 0, 2880, 288, 276, 264, "99", 0, Min},
    {"lblMin_0",   UnitId(0, Min),    ControlKind::Label, 0, 3168, 336, 252, 228, "分", 0, Min},
    {"txtSec_0",   FieldId(0, Sec),   ControlKind::Field, 0, 3408, 288, 276, 264, "99", 0, Sec},
    {"lblSec_0",   UnitId(0, Sec),    ControlKind::Label, 0, 3696, 336, 252, 228, "秒", 0, Sec},

    {"fraDateTime_1", kIdFrameStart + 1, ControlKind::Frame, -1, 96, 1488, 4164, 780, "終了日時", -1, -1},
    {"txtYear_1",  FieldId(1, Year),  ControlKind::Field, 1, 144, 288, 492, 264, "9999", 1, Year},
    {"lblYear_1",  UnitId(1, Year),   ControlKind::Label, 1, 672, 336, 252, 228, "年", 1, Year},
    {"txtMonth_1", FieldId(1, Month), ControlKind::Field, 1, 912, 288, 276, 264, "99", 1, Month},
    {"lblMonth_1", UnitId(1, Month),  ControlKind::Label, 1, 1248, 336, 252, 252, "月", 1, Month},
    {"txtDay_1",   FieldId(1, Day),   ControlKind::Field, 1, 1488, 288, 276, 264, "99", 1, Day},
    {"lblDay_1",   UnitId(1, Day),    ControlKind::Label, 1, 1824, 336, 252, 252, "日", 1, Day},
    {"txtHour_1",  FieldId(1, Hour),  ControlKind::Field, 1, 2352, 288, 276, 264, "99", 1, Hour},
    {"lblHour_1",  UnitId(1, Hour),   ControlKind::Label, 1, 2640, 336, 252, 228, "時", 1, Hour},
    {"txtMin_1",   FieldId(1, Min),   ControlKind::Field, 1, 2880, 288, 276, 264, "99", 1, Min},
    {"lblMin_1",   UnitId(1, Min),    ControlKind::Label, 1, 3168, 336, 252, 228, "分", 1, Min},
    {"txtSec_1",   FieldId(1, Sec),   ControlKind::Field, 1, 3408, 288, 276, 264, "99", 1, Sec},
    {"lblSec_1",   UnitId(1, Sec),    ControlKind::Label, 1, 3696, 336, 252, 228, "秒", 1, Sec},

    {"btnExec", kIdExec, ControlKind::Button, -1, 96, 2496, 6492, 612, "CSVファイル作成", -1, -1},
    {"lblMsg",  kIdMsg,  ControlKind::Label,  -1, 96, 3264, 4908, 396, "", -1, -1},
    {"cmdEnd",  kIdEnd,  ControlKind::Button, -1, 5232, 3216, 1332, 492, "終了", -1, -1},
}};
// clang-format on

// The entry of a name or an identifier; none when the table has no such control.
constexpr std::optional<ControlSpec> FindControl(std::string_view name) {
    for (const ControlSpec& c : kControls) {
        if (name == c.name) return c;
    }
    return std::nullopt;
}
constexpr std::optional<ControlSpec> FindControl(int id) {
    for (const ControlSpec& c : kControls) {
        if (id == c.id) return c;
    }
    return std::nullopt;
}

// The most characters a field holds: 4 for the year, 2 for the other parts.
constexpr int FieldLength(int part) { return part == Year ? 4 : 2; }

// The clock fill: the six texts of a row for a local date-time, the year in four digits and the
// other parts in two ("2024", "03", "07", "09", "05", "03"). A value beyond its width is written whole.
std::array<std::string, DateTimePartCount> ClockFill(int year, int month, int day, int hour, int minute, int second);

// A length in twips as device pixels at dpi, rounded to the nearest (96 dpi: twips / 15).
constexpr int TwipsToPixels(int twips, unsigned dpi) {
    const double exact = twips * static_cast<double>(dpi) / kTwipsPerInch;
    return static_cast<int>(exact >= 0 ? exact + 0.5 : exact - 0.5);
}

struct PixelRect {
    int left, top, width, height;
};

// Where a control sits in its parent at dpi: the window's client area, or for a control in a frame
// the frame's outer corner (the Qt window places it so, as a child of the frame).
constexpr PixelRect LocalRect(const ControlSpec& c, unsigned dpi) {
    return {TwipsToPixels(c.left, dpi), TwipsToPixels(c.top, dpi), TwipsToPixels(c.width, dpi),
            TwipsToPixels(c.height, dpi)};
}

// Where a control sits in the window's client area at dpi. A control in a frame is placed from the
// frame's corner, each offset rounded by itself as the Qt window rounds its nested positions.
constexpr PixelRect ClientRect(const ControlSpec& c, unsigned dpi) {
    int left = TwipsToPixels(c.left, dpi);
    int top = TwipsToPixels(c.top, dpi);
    if (c.frame >= 0) {
        const ControlSpec frame = *FindControl(kIdFrameStart + c.frame);
        left += TwipsToPixels(frame.left, dpi);
        top += TwipsToPixels(frame.top, dpi);
    }
    return {left, top, TwipsToPixels(c.width, dpi), TwipsToPixels(c.height, dpi)};
}

static_assert(FindControl("txtSec_1")->id == FieldId(EndRow, Sec));
static_assert(ClientRect(*FindControl("txtYear_1"), 96).left == 6 + 10);

}  // namespace quenbry::ui
