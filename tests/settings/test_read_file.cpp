/*
 * Tests for the settings readers, run against fixture files in the test-data folder, against text
 * built in memory, and against files the tests write and change themselves. Parameterised tables
 * check the one-shot readers GetIniString, GetIniInt, GetIniValue and GetIniSectionInts case by
 * case: syntax, number parsing, long-value cuts, file encodings and byte decoding. IniFile is
 * checked for its entry walk, section listings and read status. The freshness tests change the
 * file in one way after another between calls and need each call to see the file as it is now.
 * Several of them change the process working directory, so ScopedWorkingDir members put it back
 * when each test ends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <tuple>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "platform/TextCodec.h"
#include "settings/IniFile.h"
#include "settings/ReadFile.h"
#include "support/TempDir.h"

using namespace quenbry;
using quenbry::test::ScopedWorkingDir;
using quenbry::test::TempDir;
using quenbry::test::TestData;
using quenbry::test::WriteBytes;

namespace {

// Concatenates n copies of s, so n of zero or less gives an empty string.
std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// The cycling pattern the long ASCII values are written with, so an off-by-one cut shows
// (as a number its leading digits read 123456789).
std::string Pattern(int n) {
    // The 62-character cycle repeated ten times gives 620 bytes, more than the longest value of
    // 300 that Pattern is asked for. Read as a number, the leading "0" adds nothing and parsing
    // stops at 'A', so any length of ten or more reads as 123456789.
    const std::string cycle = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    return Repeat(cycle, 10).substr(0, n);
}

const std::string A = "\xE3\x81\x82";        // あ: 2 bytes in CP932, 3 in UTF-8
const std::string ME = "\xE3\x83\xA1";       // メ: 0x83 0x81 in CP932, its trail byte in the lead range
const std::string KANA = "\xEF\xBD\xB1";     // half-width ｱ: one byte in CP932
// The UTF-8 form of the replacement character that DecodeToUtf8 puts where bytes cannot be read.
const std::string FFFD = "\xEF\xBF\xBD";

// Full path of a fixture file, as the string the readers take.
std::string Data(const std::string& name) { return (TestData() / name).string(); }

// One row of the read table: the fixture file, the names asked for, and what each reader must
// give. A key that is missing and a key whose value is empty both give "" and -1.
struct ReadCase {
    std::string name;
    std::string file;      // in the data folder
    std::string section;
    std::string key;
    std::string text;      // GetIniString
    std::int32_t number;   // GetIniInt
};

// gtest prints a parameter with this, so a failure shows only the row's name.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ReadTable : public ::testing::TestWithParam<ReadCase> {
protected:
};

// Both readers are asked with the same file, section and key, so the text and the number of a row
// must agree.
TEST_P(ReadTable, GivesTheValueAndTheNumber) {
    const ReadCase& c = GetParam();
    EXPECT_EQ(GetIniString(Data(c.file), c.section, c.key), c.text);
    EXPECT_EQ(GetIniInt(Data(c.file), c.section, c.key), c.number);
}

// The row name becomes the test's name, so it must be unique in its suite and made only of
// letters, digits and underscores.
std::string RowName(const ::testing::TestParamInfo<ReadCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(WhatACallerGets, ReadTable, ::testing::Values(
    ReadCase{"file_missing", "missing.ini", "FTP_CONFIG", "FTP_SERVER", "", -1},
    ReadCase{"folder_instead_of_file", ".", "FTP_CONFIG", "FTP_SERVER", "", -1},
    ReadCase{"section_missing", "rows.ini", "RSH_CONFIG", "RSH_COMMAND", "", -1},
    ReadCase{"key_missing", "rows.ini", "FTP_CONFIG", "FTP_PASSWORD", "", -1},
    ReadCase{"empty_value", "rows.ini", "FTP_CONFIG", "FTP_USER", "", -1},
    ReadCase{"text_value", "rows.ini", "FTP_CONFIG", "FTP_SERVER", "192.0.2.10", 192},
    ReadCase{"minus_one", "rows.ini", "QEB_CONFIG", "QEB_COUNT", "-1", -1},
    ReadCase{"zero", "rows.ini", "QEB_CONFIG", "QEB1", "0", 0},
    ReadCase{"minus_five", "rows.ini", "QEB_CONFIG", "QEB2", "-5", -5},
    ReadCase{"twelve", "rows.ini", "QEB_CONFIG", "QEB3", "12", 12}),
    RowName);

// Section and key names match regardless of case and lose the blanks around them. A value is
// trimmed and loses one pair of matching outer quotes. Only the first section of a name and the
// first entry of a key are read.
INSTANTIATE_TEST_SUITE_P(Syntax, ReadTable, ::testing::Values(
    ReadCase{"entry_before_any_section_belongs_nowhere", "syntax.ini", "Names", "KEY_BEFORE_SECTION", "", -1},
    ReadCase{"header_blanks_and_trailing_text_dropped", "syntax.ini", "Names", "Mixed_Case_Key", "case kept in the value", 0},
    ReadCase{"names_match_regardless_of_case", "syntax.ini", "NAMES", "MIXED_CASE_KEY", "case kept in the value", 0},
    ReadCase{"blanks_around_asked_names_dropped", "syntax.ini", " Names\t", " mixed_case_key ", "case kept in the value", 0},
    ReadCase{"blanks_around_key_and_value_dropped", "syntax.ini", "Names", "padded key", "padded value", 0},
    ReadCase{"tabs_around_key_and_value_dropped", "syntax.ini", "Names", "tab_key", "tab value", 0},
    ReadCase{"double_quotes_removed_blanks_inside_kept", "syntax.ini", "Names", "double", "  blanks inside kept  ", 0},
    ReadCase{"single_quotes_removed", "syntax.ini", "Names", "single", "single quoted", 0},
    ReadCase{"unmatched_quote_kept", "syntax.ini", "Names", "unmatched", "\"half", 0},
    ReadCase{"different_quotes_kept", "syntax.ini", "Names", "mixed", "\"mixed'", 0},
    ReadCase{"lone_quote_kept", "syntax.ini", "Names", "lone_quote", "\"", 0},
    ReadCase{"inner_quotes_kept", "syntax.ini", "Names", "inner", "a \"b\" c", 0},
    ReadCase{"value_runs_past_further_equals_signs", "syntax.ini", "Names", "equals", "a=b=c", 0},
    ReadCase{"line_without_equals_is_no_entry", "syntax.ini", "Names", "no_equals_then_entry", "found", 0},
    ReadCase{"first_entry_of_a_key_wins", "syntax.ini", "Names", "first", "one", 0},
    ReadCase{"first_entry_wins_even_empty", "syntax.ini", "Names", "empty_first", "", -1},
    ReadCase{"comment_line_gives_nothing", "syntax.ini", "Names", "commented", "", -1},
    ReadCase{"indented_comment_gives_nothing", "syntax.ini", "Names", "indented_comment", "", -1},
    ReadCase{"header_name_ends_at_first_bracket", "syntax.ini", "Other", "x", "1", 1},
    ReadCase{"bracket_without_close_starts_no_section", "syntax.ini", "Other", "y", "2", 2},
    ReadCase{"second_section_of_a_name_ignored", "syntax.ini", "names", "only_in_second", "", -1},
    ReadCase{"repeated_section_after_another_ignored", "syntax.ini", "Other", "z", "", -1},
    ReadCase{"empty_asked_key_finds_nothing", "syntax.ini", "Names", "", "", -1},
    ReadCase{"cr_lf_ends_a_line", "line_ends.ini", "E", "CRLF", "1", 1},
    ReadCase{"lf_ends_a_line", "line_ends.ini", "E", "LF", "2", 2},
    ReadCase{"lone_cr_ends_a_line", "line_ends.ini", "E", "CR", "3", 3},
    ReadCase{"blank_lines_skipped", "line_ends.ini", "E", "BLANKS", "4", 4},
    ReadCase{"last_line_needs_no_end", "line_ends.ini", "E", "LAST", "5", 5}),
    RowName);

// Values read as 32-bit integers that wrap instead of saturating. Example: 99999999999999999999 is
// 10^20 - 1; 10^20 mod 2^32 is 2^20 × (5^20 mod 4096) = 2^20 × 1585 = 1661992960, so the value
// keeps 1661992959. Text without digits reads 0, but an empty value, quoted or not, reads -1.
INSTANTIATE_TEST_SUITE_P(Numbers, ReadTable, ::testing::Values(
    ReadCase{"plus_sign", "numbers.ini", "N", "plus", "+7", 7},
    ReadCase{"blank_before_digits", "numbers.ini", "N", "blank_then_digits", " 42", 42},
    ReadCase{"stops_at_first_other_character", "numbers.ini", "N", "trailing_text", "12abc", 12},
    ReadCase{"letters_give_zero", "numbers.ini", "N", "letters", "abc", 0},
    ReadCase{"sign_alone_gives_zero", "numbers.ini", "N", "sign_only", "-", 0},
    ReadCase{"blank_after_sign_gives_zero", "numbers.ini", "N", "blank_after_sign", "- 3", 0},
    ReadCase{"hex_prefix", "numbers.ini", "N", "hex", "0x1F", 31},
    ReadCase{"hex_prefix_upper_case", "numbers.ini", "N", "hex_upper", "0X1f", 31},
    ReadCase{"hex_with_sign", "numbers.ini", "N", "hex_negative", "-0x10", -16},
    ReadCase{"hex_prefix_without_digits", "numbers.ini", "N", "hex_no_digits", "0x", 0},
    ReadCase{"hex_all_ones_is_minus_one", "numbers.ini", "N", "hex_all_ones", "0xFFFFFFFF", -1},
    ReadCase{"hex_stops_at_non_hex", "numbers.ini", "N", "hex_stops_at_g", "0x1g", 1},
    ReadCase{"int_max", "numbers.ini", "N", "int_max", "2147483647", 2147483647},
    ReadCase{"int_max_plus_one_wraps", "numbers.ini", "N", "int_max_plus_one", "2147483648", -2147483647 - 1},
    ReadCase{"int_min", "numbers.ini", "N", "int_min", "-2147483648", -2147483647 - 1},
    ReadCase{"int_min_minus_one_wraps", "numbers.ini", "N", "int_min_minus_one", "-2147483649", 2147483647},
    ReadCase{"beyond_32_bits_keeps_low_bits", "numbers.ini", "N", "two_pow_32_plus_one", "4294967297", 1},
    ReadCase{"twenty_digits_keep_low_bits", "numbers.ini", "N", "twenty_digits", "99999999999999999999", 1661992959},
    ReadCase{"fraction_stops_at_point", "numbers.ini", "N", "fraction", "3.9", 3},
    ReadCase{"no_exponent", "numbers.ini", "N", "exponent", "1e3", 1},
    ReadCase{"full_width_digit_is_no_digit", "numbers.ini", "N", "fullwidth", "\xEF\xBC\x93", 0},
    ReadCase{"quoted_number", "numbers.ini", "N", "quoted", "7", 7},
    ReadCase{"quoted_blank_is_a_value_without_digits", "numbers.ini", "N", "blank_in_quotes", " ", 0},
    ReadCase{"empty_quotes_are_an_empty_value", "numbers.ini", "N", "empty_quotes", "", -1},
    ReadCase{"leading_zeros_decimal", "numbers.ini", "N", "leading_zeros", "007", 7},
    ReadCase{"leading_zero_is_not_octal", "numbers.ini", "N", "octal_looking", "010", 10}),
    RowName);

// Values are cut to 254 bytes of the file's own encoding, never inside a character. In CP932 あ
// takes two bytes, so "A" plus 126 of them is 253 bytes, and a 255-byte value loses its last
// character rather than half of it. In UTF-8 あ takes three bytes, so 84 of them make 252. The
// half-width kana row keeps 254 characters, 762 UTF-8 bytes, so the limit counts file bytes, not
// returned bytes. Every value starts with a non-digit, hence the number 0.
INSTANTIATE_TEST_SUITE_P(LongValues, ReadTable, ::testing::Values(
    ReadCase{"ascii_253_whole", "long_ascii.ini", "L", "V253", Pattern(253), 123456789},
    ReadCase{"ascii_254_whole", "long_ascii.ini", "L", "V254", Pattern(254), 123456789},
    ReadCase{"ascii_255_cut_to_254", "long_ascii.ini", "L", "V255", Pattern(254), 123456789},
    ReadCase{"ascii_300_cut_to_254", "long_ascii.ini", "L", "V300", Pattern(254), 123456789},
    ReadCase{"quotes_removed_before_the_cut", "long_ascii.ini", "L", "V300_QUOTED", Pattern(254), 123456789},
    ReadCase{"sjis_253_whole", "long_sjis.ini", "L", "J253", "A" + Repeat(A, 126), 0},
    ReadCase{"sjis_254_whole", "long_sjis.ini", "L", "J254", Repeat(A, 127), 0},
    ReadCase{"sjis_255_drops_the_straddling_character", "long_sjis.ini", "L", "J255", "A" + Repeat(A, 126), 0},
    ReadCase{"sjis_300_cut_between_characters", "long_sjis.ini", "L", "J300", Repeat(A, 127), 0},
    ReadCase{"sjis_301_drops_the_straddling_character", "long_sjis.ini", "L", "J301", "A" + Repeat(A, 126), 0},
    ReadCase{"sjis_trail_byte_in_lead_range_at_the_cut", "long_sjis.ini", "L", "ME300", Repeat(ME, 127), 0},
    ReadCase{"sjis_half_width_kana_are_single_bytes", "long_sjis.ini", "L", "KANA255", Repeat(KANA, 254), 0},
    ReadCase{"utf8_252_whole", "long_utf8.ini", "L", "U252", Repeat(A, 84), 0},
    ReadCase{"utf8_254_whole", "long_utf8.ini", "L", "U254", "AB" + Repeat(A, 84), 0},
    ReadCase{"utf8_255_drops_the_straddling_sequence", "long_utf8.ini", "L", "U255", "ABC" + Repeat(A, 83), 0},
    ReadCase{"utf8_300_cut_between_sequences", "long_utf8.ini", "L", "U300", Repeat(A, 84), 0},
    ReadCase{"utf16_cut_in_its_utf8_form", "long_utf16le.ini", "L", "W300", Repeat(A, 84), 0}),
    RowName);

// The same Japanese settings in every encoding a settings file may have.
struct JapaneseKey {
    // The value as UTF-8 text and, separately, the bytes a Shift_JIS file holds for it.
    std::string name;
    std::string section;
    std::string key;
    std::string text;
    std::string cp932;   // the value's bytes in a Shift_JIS file
};

// Each entry appears in every fixture listed in kEncodingFiles. The literal "\x83" "f" is split so
// the hex escape does not take in the following 'f'.
const JapaneseKey kJapaneseKeys[] = {
    {"path_with_5c_trail_bytes", "SAVE_DIRECTORY", "SAVE_PATH",
     "C:\\\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF\\\xE7\xB5\x90\xE6\x9E\x9C\xE8\xA1\xA8",
     "C:\\\x83" "f\x81[\x83^\\\x8C\x8B\x89\xCA\x95\\"},
    {"quoted_name_with_blank", "SAVE_DIRECTORY", "SAVE_FILE",
     "\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88 \xE4\xB8\x80\xE8\xA6\xA7.csv",
     "\x83\\\x83t\x83g \x88\xEA\x97\x97.csv"},
    {"wave_dash_as_windows_maps_it", "SAVE_DIRECTORY", "TILDE", "\xEF\xBD\x9E", "\x81`"},
    {"half_width_kana", "SAVE_DIRECTORY", "KANA", "\xEF\xBD\xB6\xEF\xBE\x80\xEF\xBD\xB6\xEF\xBE\x85", "\xB6\xC0\xB6\xC5"},
    {"japanese_section_and_key_names", "\xE8\xBB\xA2\xE9\x80\x81\xE8\xA8\xAD\xE5\xAE\x9A", "\xE5\x90\x8D\xE5\x89\x8D",
     "\xE5\x80\xA4", "\x92l"},
};

// One fixture file with the same Japanese settings; name goes into the test names.
struct EncodingFile {
    std::string name;
    std::string file;
    bool cp932;
};

// Five fixtures, three of them marked by a byte-order mark.
const EncodingFile kEncodingFiles[] = {
    {"shift_jis", "jp_sjis.ini", true},      {"utf8", "jp_utf8.ini", false},
    {"utf8_bom", "jp_utf8_bom.ini", false},  {"utf16le_bom", "jp_utf16le.ini", false},
    {"utf16be_bom", "jp_utf16be.ini", false},
};

void PrintTo(const EncodingFile& f, std::ostream* os) { *os << f.name; }
void PrintTo(const JapaneseKey& k, std::ostream* os) { *os << k.name; }

// Runs every key of kJapaneseKeys against every file of kEncodingFiles.
class JapaneseTable : public ::testing::TestWithParam<std::tuple<EncodingFile, JapaneseKey>> {
protected:
};

// Whatever the file's encoding, the text is the same, and so are the bytes the server gets.
TEST_P(JapaneseTable, ComesBackWholeAndGivesTheSameServerBytes) {
    const auto& [file, key] = GetParam();
    // A single reading gives the value with its text and a server field.
    const IniValue value = GetIniValue(Data(file.file), key.section, key.key);
    EXPECT_EQ(value.text, key.text);
    EXPECT_TRUE(value.server.empty()) << "a reading knows no server";
    // Whatever the file's encoding, encoding the text for a CP932 server gives the Shift_JIS bytes
    // of the table.
    EXPECT_EQ(EncodeForServer(value.text, ServerEncoding::Cp932), ServerBytes(key.cp932));
    // For a UTF-8 server the bytes are the UTF-8 text unchanged.
    EXPECT_EQ(EncodeForServer(value.text, ServerEncoding::Utf8), ServerBytes(key.text));
    EXPECT_EQ(GetIniString(Data(file.file), key.section, key.key), key.text);
}

// Five files times five keys make 25 tests, each named by file and then key.
INSTANTIATE_TEST_SUITE_P(Encodings, JapaneseTable,
    ::testing::Combine(::testing::ValuesIn(kEncodingFiles), ::testing::ValuesIn(kJapaneseKeys)),
    [](const auto& info) { return std::get<0>(info.param).name + "_" + std::get<1>(info.param).name; });

// Bytes in a given file encoding and the UTF-8 that DecodeToUtf8 must give for them.
struct DecodeCase {
    std::string name;
    FileEncoding from;
    std::string bytes;
    std::string utf8;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, GivesUtf8WithAReplacementForWhatCannotBeRead) {
    EXPECT_EQ(DecodeToUtf8(GetParam().bytes, GetParam().from), GetParam().utf8);
}

// Bytes that cannot be read each become one replacement character while the text around them is
// kept. In the UTF-8 row the two bytes "\xC0\xAF" give two replacements and the three bytes
// "\xED\xA0\x80" give three. The UTF-16 rows are built with an explicit length because they hold
// NUL bytes, and the odd third byte of "a\0b" becomes a replacement. A CP932 lead byte followed by
// a blank is replaced while the blank is kept.
INSTANTIATE_TEST_SUITE_P(Rows, Decode, ::testing::Values(
    DecodeCase{"cp932_backslash_and_tilde_stay_ascii", FileEncoding::Cp932, "\\~", "\\~"},
    DecodeCase{"cp932_code_without_a_character", FileEncoding::Cp932, "a\x85\x40" "b", "a" + FFFD + "b"},
    DecodeCase{"cp932_lead_byte_cut_off_at_the_end", FileEncoding::Cp932, "a\x82", "a" + FFFD},
    DecodeCase{"cp932_lead_byte_before_a_blank", FileEncoding::Cp932, "\x82 \x82\xA0", FFFD + " " + A},
    DecodeCase{"utf16le_lone_surrogate", FileEncoding::Utf16LE, std::string("a\0\x00\xD8" "b\0", 6), "a" + FFFD + "b"},
    DecodeCase{"utf16be_surrogate_pair", FileEncoding::Utf16BE, std::string("\xD8\x3D\xDE\x00", 4), "\xF0\x9F\x98\x80"},
    DecodeCase{"utf16_odd_byte_at_the_end", FileEncoding::Utf16LE, std::string("a\0b", 3), "a" + FFFD},
    DecodeCase{"utf8_ill_formed_bytes", FileEncoding::Utf8, "a\xC0\xAFz\xED\xA0\x80", "a" + Repeat(FFFD, 2) + "z" + Repeat(FFFD, 3)}),
    [](const auto& info) { return info.param.name; });

TEST(SectionInts, ListsFirstEntriesInFileOrderAsGetIniIntReadsThem) {
    // The section is asked in lower case and still found; the four entries come in file order.
    const auto keys = GetIniSectionInts(Data("rows.ini"), "qeb_config");
    ASSERT_EQ(keys.size(), 4u);
    const std::vector<std::pair<std::string, std::int32_t>> expected = {
        {"QEB_COUNT", -1}, {"QEB1", 0}, {"QEB2", -5}, {"QEB3", 12}};
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(keys[i].key, expected[i].first);
        EXPECT_EQ(keys[i].value, expected[i].second);
    }
    // A section that does not exist and a file that does not exist both give an empty list.
    EXPECT_TRUE(GetIniSectionInts(Data("rows.ini"), "NO_SUCH_SECTION").empty());
    EXPECT_TRUE(GetIniSectionInts(Data("missing.ini"), "QEB_CONFIG").empty());
}

// A long section, as a channel list is: every key found whatever its case, the first of a name
// winning over a later one in another case, names of every length around the eight-byte words the
// look-up folds at a time, and a name that differs only beyond them.
TEST(SectionInts, LongSectionWithRepeatsInOtherCaseKeepsEachFirstEntry) {
    std::string text = "[Q]\r\n";
    // Three thousand keys, each with its own number as its value, so a wrong match shows as a
    // wrong number.
    for (int k = 1; k <= 3000; ++k) text += "QEB" + std::to_string(k) + "=" + std::to_string(k) + "\r\n";
    // Lower-case repeats of keys 1, 8, 15 and so on, each with -9; as later entries of the same
    // names they must be skipped.
    for (int k = 1; k <= 3000; k += 7) text += "qeb" + std::to_string(k) + "=-9\r\n";   // repeats: ignored
    // Keys of 1 to 20 'K's with values 101 to 120, covering lengths below, at and beyond eight
    // bytes.
    for (int n = 1; n <= 20; ++n) text += std::string(static_cast<std::size_t>(n), 'K') + "=" + std::to_string(100 + n) + "\r\n";
    text += "LongNameThatDiffersOnlyAtTheEndA=1\r\nLongNameThatDiffersOnlyAtTheEndB=2\r\n";
    // Parses the text in memory without any file.
    const IniFile ini = IniFile::FromBytes(text);

    const auto keys = ini.SectionInts("q");
    // 3000 + 20 + 2 = 3022 entries, which leaves no room for any of the -9 repeats.
    ASSERT_EQ(keys.size(), 3000u + 20u + 2u);
    for (int k = 1; k <= 3000; ++k) {
        ASSERT_EQ(keys[static_cast<std::size_t>(k - 1)].key, "QEB" + std::to_string(k));
        ASSERT_EQ(keys[static_cast<std::size_t>(k - 1)].value, k);
        ASSERT_EQ(ini.Int("Q", "Qeb" + std::to_string(k)), k) << k;
    }
    for (int n = 1; n <= 20; ++n) {
        EXPECT_EQ(ini.Int("Q", std::string(static_cast<std::size_t>(n), 'k')), 100 + n) << n << " letters";
    }
    EXPECT_EQ(ini.Int("Q", "longnamethatdiffersonlyattheenda"), 1);
    EXPECT_EQ(ini.Int("Q", "LONGNAMETHATDIFFERSONLYATTHEENDB"), 2);
    EXPECT_EQ(ini.Int("Q", "LongNameThatDiffersOnlyAtTheEndC"), -1);
    EXPECT_EQ(ini.Int("Q", "QEB3001"), -1);
    // Folding touches ASCII letters only: '@' and '[' lie beside 'A' and 'Z', and bytes of
    // characters are never letters.
    const IniFile edges = IniFile::FromBytes("[S]\n@=1\n[Z=2\n\xC3\x81=3\n");
    // '`' and '@' differ only in the bit 0x20, as do '{' and '['. A fold that only flipped that
    // bit would match them, so these asks must find nothing.
    EXPECT_EQ(edges.Int("S", "`"), -1);
    EXPECT_EQ(edges.Int("S", "@"), 1);
    EXPECT_EQ(edges.Int("S", "{z"), -1);
    EXPECT_EQ(edges.Int("S", "[z"), 2);
    // These two names differ only in bit 0x20 of a byte above 0x7F; such bytes are never folded,
    // so only the exact spelling is found.
    EXPECT_EQ(edges.Int("S", "\xC3\xA1"), -1);
    EXPECT_EQ(edges.Int("S", "\xC3\x81"), 3);
}

TEST(SectionInts, AgreesWithGetIniIntForEveryKeyOfEveryFixture) {
    const std::vector<std::pair<std::string, std::string>> sections = {
        {"syntax.ini", "Names"}, {"syntax.ini", "Other"}, {"numbers.ini", "N"}, {"line_ends.ini", "E"},
        {"jp_sjis.ini", "SAVE_DIRECTORY"}, {"jp_utf16be.ini", "\xE8\xBB\xA2\xE9\x80\x81\xE8\xA8\xAD\xE5\xAE\x9A"}};
    for (const auto& [file, section] : sections) {
        const auto keys = GetIniSectionInts(Data(file), section);
        EXPECT_FALSE(keys.empty()) << file << " [" << section << "]";
        std::vector<std::string> folded;
        for (const IniKeyInt& k : keys) {
            // Each listed key, asked again through GetIniInt, gives the listed value.
            EXPECT_EQ(k.value, GetIniInt(Data(file), section, k.key)) << file << " " << k.key;
            std::string f = k.key;
            // The char is cast to unsigned char first because std::tolower needs a value that fits
            // in unsigned char, and a negative char does not.
            for (char& c : f) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // No two listed keys may be equal after ASCII lowercasing, so the list holds one entry
            // per name.
            EXPECT_EQ(std::count(folded.begin(), folded.end(), f), 0) << file << " lists " << k.key << " twice";
            folded.push_back(f);
        }
    }
}

// Text to parse, the section asked for, and the key and value pairs the walk must give, repeats
// included.
struct WalkCase {
    std::string name;
    std::string text;
    std::string section;
    std::vector<std::pair<std::string, std::int32_t>> entries;   // as the walk gives them, in order
};

void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

class EntryWalk : public ::testing::TestWithParam<WalkCase> {};

// The walk gives every entry of the first section of a name in file order, repeats too, each
// value as Int() reads it; the line count it is sized by is never below the entries it gives.
TEST_P(EntryWalk, GivesEveryEntryOfTheFirstSectionInFileOrder) {
    const IniFile ini = IniFile::FromBytes(GetParam().text);
    std::vector<std::pair<std::string, std::int32_t>> walked;
    ini.ForEachEntryInt(GetParam().section, [&](std::string_view key, std::int32_t value) {
        // The key is copied into a std::string so the list holds its own text.
        walked.emplace_back(std::string(key), value);
    });
    EXPECT_EQ(walked, GetParam().entries);
    // SectionLineCount must be at least the number of entries the walk gave.
    EXPECT_GE(ini.SectionLineCount(GetParam().section), walked.size());
}

// Unlike SectionInts, the walk gives repeated keys too. Text after a header's ']' is dropped, a
// line starting '[' with no ']' is an entry keyed "[Z", ';' lines are comments, and " K = 0x10 "
// reads 16. "[ s ]" names the same section again and is not read.
INSTANTIATE_TEST_SUITE_P(Rows, EntryWalk, ::testing::Values(
    WalkCase{"repeats_given_at_each_entry", "[S]\nA=1\nb=2\na=3\n", "s", {{"A", 1}, {"b", 2}, {"a", 3}}},
    WalkCase{"header_line_ends_at_its_line_and_a_bracket_without_close_is_an_entry",
             "[S] tail=9\n[Z=2\n;c=1\n\n K = 0x10 \n", "S", {{"[Z", 2}, {"K", 16}}},
    WalkCase{"repeated_section_is_not_read", "[S]\nA=1\n[T]\nB=2\n[ s ]\nC=3\n", "S", {{"A", 1}}},
    WalkCase{"lines_before_the_first_section_belong_to_none", "A=0\n[S]\nB=1", "S", {{"B", 1}}},
    WalkCase{"cr_alone_ends_a_line", "[S]\rA=1\r[T]\rB=2", "S", {{"A", 1}}},
    WalkCase{"empty_and_quoted_empty_values_read_minus_one", "[S]\nA=\nB=\"\"\nC='7'\n", "S",
             {{"A", -1}, {"B", -1}, {"C", 7}}},
    WalkCase{"cp932_name_given_as_utf8", "[S]\r\n\x83\x65\x83\x58\x83\x67=5\r\n", "S",
             {{"\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88", 5}}},
    WalkCase{"missing_section_gives_nothing", "[S]\nA=1\n", "T", {}}),
    [](const auto& info) { return info.param.name; });

// Each call sees the file as it is now, however the change was made, whether the file is named
// by its full path or, as the tool names it, in the working directory.
enum class Naming { FullPath, DotSlash, Bare };

// start says what exists before apply runs. after is the value K must then read, and -1 means no
// file. apply gets the settings file and a second folder.
struct Change {
    std::string name;
    std::string start;   // "file": an hour-old file with K=1; "fresh": just written; "none"; "link"
    std::function<void(const std::filesystem::path& file, const std::filesystem::path& elsewhere)> apply;
    std::int32_t after;
};

using Clock = std::filesystem::file_time_type::clock;

// Sets the time an hour back, so a later write that keeps the time shows no change of time either.
void Age(const std::filesystem::path& file) { std::filesystem::last_write_time(file, Clock::now() - std::chrono::hours(1)); }

// bytes written over file with its modification time kept as it was.
void WriteKeepingTime(const std::filesystem::path& file, const std::string& bytes) {
    const auto mtime = std::filesystem::last_write_time(file);
    WriteBytes(file, bytes);
    std::filesystem::last_write_time(file, mtime);
}

// file replaced by another file with bytes and file's modification time, renamed over it.
void ReplaceKeepingTime(const std::filesystem::path& file, const std::string& bytes) {
    // The new file is written beside the old one and given the same time, so the rename puts a
    // different file in place with equal size and time.
    const auto other = file.parent_path() / "other.ini";
    WriteBytes(other, bytes);
    std::filesystem::last_write_time(other, std::filesystem::last_write_time(file));
    std::filesystem::rename(other, file);
}

// Each change puts "[S]\nK=2\n" where "[S]\nK=1\n" was. The two are the same size, so only the
// contents tell them apart.
const std::vector<Change> kChanges = {
    {"SameSizeEditRightAfterARead", "fresh",
     [](const auto& file, const auto&) { WriteBytes(file, "[S]\nK=2\n"); }, 2},
    {"SameSizeEditWithItsTimeSetBack", "file",
     [](const auto& file, const auto&) { WriteKeepingTime(file, "[S]\nK=2\n"); }, 2},
    {"ReplacedByRenameOfAFileOfTheSameSizeAndTime", "file",
     [](const auto& file, const auto&) { ReplaceKeepingTime(file, "[S]\nK=2\n"); }, 2},
    {"Deleted", "file", [](const auto& file, const auto&) { std::filesystem::remove(file); }, -1},
    {"CreatedWhereThereWasNone", "none", [](const auto& file, const auto&) { WriteBytes(file, "[S]\nK=2\n"); }, 2},
    {"EditedThroughAHardLinkInAnotherFolder", "file",
     [](const auto& file, const auto& elsewhere) {
         const auto link = elsewhere / "link.ini";
         // The hard link is the same file under another name in another folder, so writing through
         // it changes the file the tests read.
         std::filesystem::create_hard_link(file, link);
         WriteKeepingTime(link, "[S]\nK=2\n");
     }, 2},
#ifndef _WIN32
    {"TargetOfASymbolicLinkReplaced", "link",
     [](const auto&, const auto& elsewhere) { ReplaceKeepingTime(elsewhere / "target.ini", "[S]\nK=2\n"); }, 2},
    {"EditedByAChildProcessThatHasEnded", "file",
     [](const auto& file, const auto&) {
         // The child leaves with _exit once it has written, so the test runner does not go on
         // running in it; the parent waits and checks it ended with 0.
         const pid_t child = fork();
         if (child == 0) {
             WriteKeepingTime(file, "[S]\nK=2\n");
             _exit(0);
         }
         int status = 0;
         ASSERT_EQ(waitpid(child, &status, 0), child);
         ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
     }, 2},
    // A child made by fork() shares the parent's descriptors; its own reads and the edit it makes
    // must leave the parent seeing the edit.
    {"EditedByAForkedChildThatReadItBeforeAndAfter", "file",
     [](const auto& file, const auto&) {
         const pid_t child = fork();
         if (child == 0) {
             const std::string name = file.filename().string();
             // The child reads by bare name, which works because the working directory is the
             // settings folder, and it exits 1 if a read gives the wrong value.
             const bool before = GetIniInt(name, "S", "K") == 1;
             WriteKeepingTime(file, "[S]\nK=2\n");
             // Two reads after the edit, so the second cannot rest on what the first one read.
             const bool after = GetIniInt(name, "S", "K") == 2 && GetIniInt(name, "S", "K") == 2;
             _exit(before && after ? 0 : 1);
         }
         int status = 0;
         ASSERT_EQ(waitpid(child, &status, 0), child);
         ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child read the file wrong";
     }, 2},
#endif
};

// Every change is run with every naming, so the file is named three ways for each change.
class Freshness : public ::testing::TestWithParam<std::tuple<Change, Naming>> {
protected:

    std::string Name() const {
        switch (std::get<1>(GetParam())) {
            case Naming::FullPath: return (dir_ / "Quenbry.ini").string();
            case Naming::DotSlash: return "./Quenbry.ini";
            case Naming::Bare: return "Quenbry.ini";
        }
        // A value outside the three enumerators gives an empty name.
        return {};
    }

    // Two reads each time: a second call must not trust what the first one read.
    void ExpectTwice(std::int32_t value, const char* when) {
        EXPECT_EQ(GetIniInt(Name(), "S", "K"), value) << when;
        EXPECT_EQ(GetIniInt(Name(), "S", "K"), value) << when << ", read again";
    }

    // Members are built in the order declared, so dir_ exists before cwd_ moves into it. They are
    // destroyed in reverse, so the working directory is back before the folders are removed.
    TempDir dir_{"quenbry-settings"};
    TempDir elsewhere_{"quenbry-settings"};
    ScopedWorkingDir cwd_{dir_.path()};
};

TEST_P(Freshness, ChangeIsSeenAtTheNextCall) {
    const Change& change = std::get<0>(GetParam());
    const auto file = dir_ / "Quenbry.ini";
    // "file" and "fresh" both start from K=1, and only "file" is set an hour old. "none" leaves no
    // file, and "link" makes the settings file a symbolic link to an hour-old file in the other
    // folder.
    if (change.start == "file" || change.start == "fresh") {
        WriteBytes(file, "[S]\nK=1\n");
        if (change.start == "file") Age(file);
    } else if (change.start == "link") {
        WriteBytes(elsewhere_ / "target.ini", "[S]\nK=1\n");
        Age(elsewhere_ / "target.ini");
        std::filesystem::create_symlink(elsewhere_ / "target.ini", file);
    }
    // Reading before the change must see K=1, or -1 when there is no file.
    ExpectTwice(change.start == "none" ? -1 : 1, "before the change");
    change.apply(file, elsewhere_.path());
    ExpectTwice(change.after, "after the change");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Freshness, ::testing::Combine(::testing::ValuesIn(kChanges),
                                        ::testing::Values(Naming::FullPath, Naming::DotSlash, Naming::Bare)),
    [](const auto& info) {
        const Naming naming = std::get<1>(info.param);
        // The naming is added to the change's name, giving names such as Deleted_ByFullPath.
        const char* suffix = naming == Naming::FullPath ? "_ByFullPath"
                             : naming == Naming::DotSlash ? "_InWorkingDirDotSlash" : "_InWorkingDirBare";
        return std::get<0>(info.param).name + suffix;
    });

// "./Quenbry.ini" is another file after a change of working directory, however it was made.
struct FolderChange {
    std::string name;
    std::function<void(const std::filesystem::path& to)> change;
};

class WorkingDirectory : public ::testing::TestWithParam<FolderChange> {
protected:
    TempDir first_{"quenbry-settings"};
    TempDir second_{"quenbry-settings"};
    // Declared last, so the working directory is restored before either folder is removed.
    ScopedWorkingDir restore_{first_.path()};
};

TEST_P(WorkingDirectory, RelativeNameFollowsIt) {
    WriteBytes(first_ / "Quenbry.ini", "[S]\nK=1\n");
    WriteBytes(second_ / "Quenbry.ini", "[S]\nK=2\n");
    Age(first_ / "Quenbry.ini");
    // Both files have the same size and time, so only the working directory tells which one a
    // relative name means.
    std::filesystem::last_write_time(second_ / "Quenbry.ini", std::filesystem::last_write_time(first_ / "Quenbry.ini"));
    for (const char* name : {"./Quenbry.ini", "Quenbry.ini"}) {
        // Each round switches to the first folder, then to the second, then back, and reads twice
        // after each switch.
        GetParam().change(first_.path());
        EXPECT_EQ(GetIniInt(name, "S", "K"), 1) << name;
        EXPECT_EQ(GetIniInt(name, "S", "K"), 1) << name;
        GetParam().change(second_.path());
        EXPECT_EQ(GetIniInt(name, "S", "K"), 2) << name;
        EXPECT_EQ(GetIniInt(name, "S", "K"), 2) << name;
        // An edit in the first folder while the second was the working directory.
        WriteKeepingTime(first_ / "Quenbry.ini", "[S]\nK=3\n");
        GetParam().change(first_.path());
        EXPECT_EQ(GetIniInt(name, "S", "K"), 3) << name;
        // K=1 is put back with the time kept, so the next name starts from the same state.
        WriteKeepingTime(first_ / "Quenbry.ini", "[S]\nK=1\n");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, WorkingDirectory,
    ::testing::Values(
        FolderChange{"StdFilesystemCurrentPath", [](const auto& to) { std::filesystem::current_path(to); }}
#ifndef _WIN32
        , FolderChange{"Chdir", [](const auto& to) { ASSERT_EQ(::chdir(to.c_str()), 0); }},
        FolderChange{"Fchdir",
                     [](const auto& to) {
                         // O_DIRECTORY makes open fail unless the path is a folder. ASSERT_GE
                         // leaves the lambda if it fails, before fchdir.
                         const int fd = ::open(to.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                         ASSERT_GE(fd, 0);
                         // EXPECT rather than ASSERT, so the descriptor is still closed when
                         // fchdir fails.
                         EXPECT_EQ(::fchdir(fd), 0);
                         ::close(fd);
                     }}
#endif
        ),
    [](const auto& info) { return info.param.name; });

// A reading is a value: later edits of the file do not change it, and a new reading sees them.
TEST(IniFileReading, KeepsWhatItReadWhileTheFileChanges) {
    TempDir dir("quenbry-settings");
    const auto file = dir / "Quenbry.ini";
    WriteBytes(file, "[S]\nK=1\nT=one\n");
    // Read takes the file as it is at this moment; later calls on first use what was read here.
    const IniFile first = IniFile::Read(file);
    WriteBytes(file, "[S]\nK=2\nT=two\n");
    EXPECT_EQ(first.Int("S", "K"), 1);
    EXPECT_EQ(first.String("S", "T"), "one");
    const IniFile second = IniFile::Read(file);
    EXPECT_EQ(second.Int("S", "K"), 2);
    EXPECT_EQ(second.String("S", "T"), "two");
}

// How to make the file, and the status Read must report for it.
struct StatusCase {
    std::string name;
    std::function<void(const std::filesystem::path& file)> make;
    IniFile::Status status;
};

void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

class ReadingStatus : public ::testing::TestWithParam<StatusCase> {};

// What cannot be read reads as a file without sections, and says why.
TEST_P(ReadingStatus, TellsWhyNothingWasRead) {
    TempDir dir("quenbry-settings");
    const auto file = dir / "Quenbry.ini";
    GetParam().make(file);
    const IniFile ini = IniFile::Read(file);
    EXPECT_EQ(ini.status(), GetParam().status);
    // A reading that is not ok behaves as a file without sections: no value and no entries.
    if (!ini.ok()) {
        EXPECT_EQ(ini.Int("S", "K"), -1);
        EXPECT_TRUE(ini.SectionInts("S").empty());
    }
}

// 16u << 20 is 16777216 bytes. A file of exactly that size is read, and one more byte is refused.
// resize_file pads the file with zero bytes after the entry.
INSTANTIATE_TEST_SUITE_P(Rows, ReadingStatus, ::testing::Values(
    StatusCase{"plain_file_is_read", [](const auto& f) { WriteBytes(f, "[S]\nK=1\n"); }, IniFile::Status::Read},
    StatusCase{"absent_file_is_missing", [](const auto&) {}, IniFile::Status::Missing},
    StatusCase{"folder_is_missing", [](const auto& f) { std::filesystem::create_directory(f); },
               IniFile::Status::Missing},
    StatusCase{"file_of_16_mib_is_read",
               [](const auto& f) {
                   WriteBytes(f, "[S]\nK=1\n");
                   std::filesystem::resize_file(f, 16u << 20);
               }, IniFile::Status::Read},
    StatusCase{"file_one_byte_over_16_mib_is_refused_unread",
               [](const auto& f) {
                   WriteBytes(f, "[S]\nK=1\n");
                   std::filesystem::resize_file(f, (16u << 20) + 1);
               }, IniFile::Status::TooLarge},
    // A sparse file: reading it whole would take all the memory there is. (The C runtime of the
    // Windows build cuts files only to sizes under 2 GiB.)
    StatusCase{"sparse_file_of_gigabytes_is_refused_unread",
               [](const auto& f) {
                   WriteBytes(f, "[S]\nK=1\n");
#ifdef _WIN32
                   // 2 << 30 minus one is 2147483647 bytes, the largest size under 2 GiB.
                   std::filesystem::resize_file(f, (std::uintmax_t{2} << 30) - 1);
#else
                   // 200 << 30 bytes, 200 GiB, far above the limit, so the refusal must come from
                   // the size alone.
                   std::filesystem::resize_file(f, std::uintmax_t{200} << 30);
#endif
               }, IniFile::Status::TooLarge}),
    [](const auto& info) { return info.param.name; });

TEST(OneShotReaders, EditRightAfterAReadIsSeen) {
    TempDir dir("quenbry-settings");
    const std::string file = (dir / "Quenbry.ini").string();
    // The write lands right after the file is made, so its time may not have moved since the first
    // read.
    WriteBytes(file, "[S]\nK=1\n");
    EXPECT_EQ(GetIniInt(file, "S", "K"), 1);
    WriteBytes(file, "[S]\nK=2\n");
    EXPECT_EQ(GetIniInt(file, "S", "K"), 2);
}

}  // namespace
