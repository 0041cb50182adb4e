// DecodeToUtf8 on Windows: the code page's decoding, with the replacement rules of the iconv build.
#include <gtest/gtest.h>

#include <string>

#include "platform/TextCodec.h"

namespace quenbry {
namespace {

// The replacement character in UTF-8. Each expected string below counts exactly how many of these
// a bad input must produce.
const std::string R = "\xEF\xBF\xBD";   // U+FFFD

// One decoding case. The name becomes the test's suffix through the naming lambda, the bytes are
// decoded as `from`, and `expected` must match the UTF-8 output byte for byte.
struct Row {
    const char* name;
    std::string bytes;
    FileEncoding from;
    std::string expected;
};

class DecodeRows : public ::testing::TestWithParam<Row> {};

TEST_P(DecodeRows, DecodesToUtf8) {
    const Row& row = GetParam();
    // The whole decoded string is compared, so one replacement too many or too few fails the row
    // just as a wrong character does.
    EXPECT_EQ(DecodeToUtf8(row.bytes, row.from), row.expected);
}

// 表 0x95 0x5C, ソ 0x83 0x5C, 能 0x94 0x5C: the trail byte is a backslash in ASCII.
INSTANTIATE_TEST_SUITE_P(
    Cp932, DecodeRows,
    ::testing::Values(
        Row{"TrailByte5CStaysInItsCharacter", "\x95\x5C\x83\x5C\x94\x5C=C:\\x", FileEncoding::Cp932,
            "表ソ能=C:\\x"},
        Row{"HalfWidthKatakanaIsOneByte", "\xB1\xB2", FileEncoding::Cp932, "ｱｲ"},
        Row{"DoubleByteCodeWithoutCharacterIsOneReplacement", "a\x85\x40" "b", FileEncoding::Cp932, "a" + R + "b"},
        Row{"LeadByteBeforeNonTrailIsOneReplacementAndTheNextByteIsRead", "\x81\x20x", FileEncoding::Cp932,
            R + " x"},
        Row{"LeadByteCutOffAtTheEndIsOneReplacement", "ab\x82", FileEncoding::Cp932, "ab" + R},
        Row{"CharacterAfterBadSequenceDecodes", "\x85\x40\x95\x5C", FileEncoding::Cp932, R + "表"},
        Row{"EmptyIsEmpty", "", FileEncoding::Cp932, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A surrogate pair must come out as one four-byte UTF-8 character. Anything that cannot complete a
// code point costs one replacement. In "\x68\x88" "A", the first two bytes are one whole
// little-endian unit giving 表, and the single byte left over gives one R.
INSTANTIATE_TEST_SUITE_P(
    Utf16, DecodeRows,
    ::testing::Values(
        Row{"LittleEndianSurrogatePair", std::string("A\0\x3D\xD8\x00\xDE", 6), FileEncoding::Utf16LE,
            "A\xF0\x9F\x98\x80"},
        Row{"BigEndianSurrogatePair", std::string("\0A\xD8\x3D\xDE\x00", 6), FileEncoding::Utf16BE,
            "A\xF0\x9F\x98\x80"},
        Row{"LoneHighSurrogateIsOneReplacement", std::string("\x3D\xD8" "B\0", 4), FileEncoding::Utf16LE, R + "B"},
        Row{"LoneLowSurrogateIsOneReplacement", std::string("\x00\xDE" "B\0", 4), FileEncoding::Utf16LE, R + "B"},
        Row{"OddByteAtTheEndIsOneReplacement", std::string("\x68\x88" "A", 3), FileEncoding::Utf16LE, "表" + R},
        Row{"PairCutOffAtTheEndIsOneReplacement", std::string("A\0\x3D\xD8", 4), FileEncoding::Utf16LE, "A" + R}),
    [](const auto& info) { return std::string(info.param.name); });

// Here, unlike the two encodings above, bad UTF-8 yields one replacement per byte. The two bytes
// left of a cut-off three-byte sequence give R R, not a single R.
INSTANTIATE_TEST_SUITE_P(
    Utf8, DecodeRows,
    ::testing::Values(Row{"ValidTextUnchanged", "表示 ok", FileEncoding::Utf8, "表示 ok"},
                      Row{"OverlongFormIsOneReplacementPerByte", "\xC0\xAF", FileEncoding::Utf8, R + R},
                      Row{"CutOffSequenceIsOneReplacementPerByte", "a\xE8\xA1", FileEncoding::Utf8, "a" + R + R}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quenbry
