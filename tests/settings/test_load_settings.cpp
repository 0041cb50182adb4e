/*
 * Checks how the settings loader fills its record from Quenbry.ini. It covers which fields a
 * failed load has already changed, which values it takes or refuses, and which bytes a setting
 * meant for the server holds in the chosen encoding. Loads into the global IniSettings read
 * ./Quenbry.ini in a temporary working folder; the others pass their own record and path. The rows
 * expect 0 for a full load, -1 for a file that is absent, a folder or too large, and -2 for a
 * refused value or an unreadable file. A failing field is emptied, and the fields after it keep
 * their previous values.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "settings/Const.h"
#include "settings/FTPMain.h"
#include "support/TempDir.h"

#ifndef _WIN32
#include <sys/stat.h>

#include "support/RunAs.h"
#endif

using namespace quenbry;
using quenbry::test::ScopedWorkingDir;
using quenbry::test::TempDir;
using quenbry::test::TestData;

namespace {

// The eight text fields in the order the loader fills them; LoadCase::newTexts counts a prefix of
// this list, and index i pairs with kFieldNames[i].
constexpr IniValue IniSettingsRecord::*kTextFields[] = {
    &IniSettingsRecord::FTP_SERVER, &IniSettingsRecord::FTP_USER,    &IniSettingsRecord::FTP_PASSWORD,
    &IniSettingsRecord::FTP_DIRECTORY, &IniSettingsRecord::RSH_COMMAND, &IniSettingsRecord::SAVE_PATH,
    &IniSettingsRecord::SAVE_FILE,  &IniSettingsRecord::LOG_PATH,
};
// Labels for the failure messages, in the same order as kTextFields.
constexpr const char* kFieldNames[] = {"FTP_SERVER",  "FTP_USER",  "FTP_PASSWORD", "FTP_DIRECTORY",
                                       "RSH_COMMAND", "SAVE_PATH", "SAVE_FILE",    "LOG_PATH"};

// A setting that goes to the server (ASCII: the same bytes in either encoding), and a local one.
IniValue Ascii(const std::string& s) { return {s, ServerBytes(s)}; }
// A local setting carries no server bytes.
IniValue Local(const std::string& s) { return {s, {}}; }

// What every load_*.ini fixture holds when its case leaves a field alone.
IniSettingsRecord NewValues() {
    // Each value matches the new fixture files, including LOG_FLG 3 and FTP_PORT 2121.
    IniSettingsRecord r;
    r.FTP_SERVER = Ascii("server-new.example");
    r.FTP_USER = Ascii("user-new");
    r.FTP_PASSWORD = Ascii("password-new");
    r.FTP_DIRECTORY = Ascii("/data/new");
    r.RSH_COMMAND = Ascii("/usr/local/bin/extract-new");
    r.SAVE_PATH = Local("/tmp/save-new");
    r.SAVE_FILE = Ascii("result-new.csv");
    r.LOG_PATH = Local("/tmp/log-new");
    r.LOG_FLG = 3;
    r.FTP_PORT = 2121;
    return r;
}

// result is what LoadIniSettings returns; port is FTP_PORT afterwards and is checked apart from
// the text fields.
struct LoadCase {
    std::string name;
    std::string fixture;   // copied to ./Quenbry.ini; "" none, "<folder>" a folder of that name
    std::int16_t result;
    int newTexts;                       // text fields, in record order, that hold the new file's values
    std::optional<std::int16_t> logFlg; // nullopt: left as the previous load had it
    std::int32_t port;
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

// dir_ is built before cwd_, so the working directory moves into the new folder, and it is
// restored before the folder is removed.
class LoadAfterAFullLoad : public ::testing::TestWithParam<LoadCase> {
protected:
    TempDir dir_{"quenbry-load"};
    ScopedWorkingDir cwd_{dir_.path()};
};

// The record after a first, full load of load_old.ini, then a load of the case's file: fields
// before the failing one new, the failing one empty, the ones after it as the first load left them.
TEST_P(LoadAfterAFullLoad, FillsTheRecordFieldByField) {
    const LoadCase& c = GetParam();
    // Resets the global record so no earlier test's values carry over.
    IniSettings = {};
    std::filesystem::copy_file(TestData() / "load_old.ini", "Quenbry.ini");
    ASSERT_EQ(LoadIniSettings(), 0);
    // A copy, so the checks below compare against the first load's values and not against the
    // global being changed.
    const IniSettingsRecord old = IniSettings;
    EXPECT_EQ(old.FTP_SERVER.text, "server-old.example");
    EXPECT_EQ(old.LOG_FLG, 1);
    EXPECT_EQ(old.FTP_PORT, 2100);

    // Removing first lets copy_file or create_directory make the new entry without clashing.
    std::filesystem::remove("Quenbry.ini");
    if (c.fixture == "<folder>") {
        std::filesystem::create_directory("Quenbry.ini");
    } else if (!c.fixture.empty()) {
        std::filesystem::copy_file(TestData() / c.fixture, "Quenbry.ini");
    }

    EXPECT_EQ(LoadIniSettings(), c.result);
    const IniSettingsRecord fresh = NewValues();
    // For example, newTexts 5 with result -2 means FTP_SERVER to RSH_COMMAND are new, SAVE_PATH is
    // empty, and SAVE_FILE and LOG_PATH are as before.
    for (int i = 0; i < 8; ++i) {
        const IniValue& got = IniSettings.*kTextFields[i];
        if (i < c.newTexts) {
            EXPECT_EQ(got, fresh.*kTextFields[i]) << kFieldNames[i] << " should be new";
        } else if (i == c.newTexts && c.result == -2) {
            EXPECT_EQ(got, IniValue{}) << kFieldNames[i] << " should be empty";
        } else {
            EXPECT_EQ(got, old.*kTextFields[i]) << kFieldNames[i] << " should be unchanged";
        }
    }
    // LOG_FLG has no empty value, so it is checked apart from the text fields: either the row's
    // value or the first load's.
    EXPECT_EQ(IniSettings.LOG_FLG, c.logFlg.value_or(old.LOG_FLG));
    EXPECT_EQ(IniSettings.FTP_PORT, c.port);
}

// Ports show where FTP_PORT is read: a failure at FTP_USER leaves 2100, one at SAVE_PATH already
// has 2121. An absent, empty or -1 LOG_FLG, or one outside the 16-bit range, fails and leaves -1.
// The 16-bit ends 32767 and -32768 load, and an empty port means 21.
INSTANTIATE_TEST_SUITE_P(Cases, LoadAfterAFullLoad, ::testing::Values(
    LoadCase{"full_load_replaces_every_field", "load_new.ini", 0, 8, 3, 2121},
    LoadCase{"file_deleted_leaves_the_record", "", -1, 0, std::nullopt, 2100},
    LoadCase{"folder_named_like_the_file_counts_as_absent", "<folder>", -1, 0, std::nullopt, 2100},
    LoadCase{"ftp_user_empty_stops_at_it", "load_ftp_user_empty.ini", -2, 1, std::nullopt, 2100},
    LoadCase{"save_directory_missing_stops_at_save_path", "load_no_save_directory.ini", -2, 5, std::nullopt, 2121},
    LoadCase{"log_path_absent_fails_too", "load_log_path_absent.ini", -2, 7, std::nullopt, 2121},
    LoadCase{"log_flg_absent", "load_log_flg_absent.ini", -2, 8, -1, 2121},
    LoadCase{"log_flg_empty", "load_log_flg_empty.ini", -2, 8, -1, 2121},
    LoadCase{"log_flg_minus_one", "load_log_flg_minus_one.ini", -2, 8, -1, 2121},
    LoadCase{"log_flg_zero_loads", "load_log_flg_zero.ini", 0, 8, 0, 2121},
    LoadCase{"log_flg_32767_loads", "load_log_flg_32767.ini", 0, 8, 32767, 2121},
    LoadCase{"log_flg_minus_32768_loads", "load_log_flg_minus_32768.ini", 0, 8, -32768, 2121},
    LoadCase{"log_flg_40000_is_no_valid_setting", "load_log_flg_40000.ini", -2, 8, -1, 2121},
    LoadCase{"log_flg_minus_40000_is_no_valid_setting", "load_log_flg_minus_40000.ini", -2, 8, -1, 2121},
    LoadCase{"channel_list_is_not_loaded", "load_no_qeb_config.ini", 0, 8, 3, 2121},
    LoadCase{"ftp_port_empty_means_21", "load_ftp_port_empty.ini", 0, 8, 3, 21}),
    [](const auto& info) { return info.param.name; });

// load_new.ini with one line replaced (or dropped when `line` is empty).
std::string NewFileWith(const std::string& key, const std::string& line) {
    // Replaces the whole line holding key=, its newline included; key= must occur in load_new.ini.
    std::string text = quenbry::test::ReadBytes(TestData() / "load_new.ini");
    const std::size_t at = text.find(key + "=");
    const std::size_t end = text.find('\n', at);
    // An empty line drops the key, which gives the absent cases.
    text.replace(at, end + 1 - at, line.empty() ? "" : line + "\n");
    return text;
}

struct ValueCase {
    std::string name;
    std::string key;
    std::string line;
    std::int16_t result;
    // A refused port leaves -1 and SAVE_FILE empty; a refused SAVE_FILE leaves the 2121 already
    // loaded.
    std::int32_t port;          // what the record holds afterwards
    std::string saveFile;
};

void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

// No working folder change: these loads are given the file's path.
class SettingValues : public ::testing::TestWithParam<ValueCase> {
protected:
    TempDir dir_{"quenbry-load"};
};

// Values that would make the run fail in a surprising way, or reach outside its folders, fail the
// load instead; the ones that mean the default give it.
TEST_P(SettingValues, AreTakenOrRefused) {
    const ValueCase& c = GetParam();
    quenbry::test::WriteBytes(dir_ / "Quenbry.ini", NewFileWith(c.key, c.line));
    // A fresh record, so each field the load does not reach keeps its start value.
    IniSettingsRecord record;
    EXPECT_EQ(LoadIniSettings(record, dir_ / "Quenbry.ini"), c.result);
    EXPECT_EQ(record.FTP_PORT, c.port);
    EXPECT_EQ(record.SAVE_FILE.text, c.saveFile);
}

// FTP_PORT takes plain decimal digits with blanks around and leading zeros allowed, from 1 to
// 65535; an absent key means 21. SAVE_FILE refuses any separator and the names . and .. but keeps
// dots inside a name. Failures before the port is read, such as an unsendable folder or an unknown
// SERVER_ENCODING, leave 21.
INSTANTIATE_TEST_SUITE_P(Rows, SettingValues, ::testing::Values(
    ValueCase{"ftp_port_absent_means_21", "FTP_PORT", "", 0, 21, "result-new.csv"},
    ValueCase{"ftp_port_zero_fails_the_load", "FTP_PORT", "FTP_PORT=0", -2, -1, ""},
    ValueCase{"ftp_port_letters_fail_the_load", "FTP_PORT", "FTP_PORT=abc", -2, -1, ""},
    ValueCase{"ftp_port_full_width_digits_fail_the_load", "FTP_PORT", "FTP_PORT=\xEF\xBC\x92\xEF\xBC\x92\xEF\xBC\x90\xEF\xBC\x91", -2, -1, ""},
    ValueCase{"ftp_port_in_hex_fails_the_load", "FTP_PORT", "FTP_PORT=0x899", -2, -1, ""},
    ValueCase{"ftp_port_with_a_word_after_it_fails_the_load", "FTP_PORT", "FTP_PORT=2201abc", -2, -1, ""},
    ValueCase{"ftp_port_with_a_plus_sign_fails_the_load", "FTP_PORT", "FTP_PORT=+2201", -2, -1, ""},
    ValueCase{"ftp_port_with_a_decimal_part_fails_the_load", "FTP_PORT", "FTP_PORT=2201.0", -2, -1, ""},
    ValueCase{"ftp_port_beyond_32_bits_fails_the_load", "FTP_PORT", "FTP_PORT=4294969497", -2, -1, ""},
    ValueCase{"ftp_port_with_blanks_around_is_taken", "FTP_PORT", "FTP_PORT= 2201 ", 0, 2201, "result-new.csv"},
    ValueCase{"ftp_port_with_leading_zeros_is_taken", "FTP_PORT", "FTP_PORT=02201", 0, 2201, "result-new.csv"},
    ValueCase{"ftp_port_1_is_taken", "FTP_PORT", "FTP_PORT=1", 0, 1, "result-new.csv"},
    ValueCase{"ftp_port_65535_is_taken", "FTP_PORT", "FTP_PORT=65535", 0, 65535, "result-new.csv"},
    ValueCase{"ftp_port_65536_fails_the_load", "FTP_PORT", "FTP_PORT=65536", -2, -1, ""},
    ValueCase{"ftp_port_minus_one_fails_the_load", "FTP_PORT", "FTP_PORT=-1", -2, -1, ""},
    ValueCase{"ftp_port_minus_21_fails_the_load", "FTP_PORT", "FTP_PORT=-21", -2, -1, ""},
    ValueCase{"save_file_with_a_slash_fails_the_load", "SAVE_FILE", "SAVE_FILE=../escape.csv", -2, 2121, ""},
    ValueCase{"save_file_with_a_backslash_fails_the_load", "SAVE_FILE", "SAVE_FILE=..\\escape.csv", -2, 2121, ""},
    ValueCase{"save_file_dot_dot_fails_the_load", "SAVE_FILE", "SAVE_FILE=..", -2, 2121, ""},
    ValueCase{"save_file_dot_fails_the_load", "SAVE_FILE", "SAVE_FILE=.", -2, 2121, ""},
    ValueCase{"save_file_with_dots_inside_is_a_name", "SAVE_FILE", "SAVE_FILE=a..b.csv", 0, 2121, "a..b.csv"},
    // Names for the server must be sendable in its encoding; a local path need not be.
    ValueCase{"save_file_outside_shift_jis_fails_the_load", "SAVE_FILE", "SAVE_FILE=caf\xC3\xA9.csv", -2, 2121, ""},
    ValueCase{"folder_outside_shift_jis_fails_the_load", "FTP_DIRECTORY", "FTP_DIRECTORY=/caf\xC3\xA9", -2, 21, ""},
    ValueCase{"folder_outside_shift_jis_loads_for_a_utf8_server", "FTP_DIRECTORY",
              "FTP_DIRECTORY=/caf\xC3\xA9\nSERVER_ENCODING=UTF-8", 0, 2121, "result-new.csv"},
    ValueCase{"yen_sign_is_never_sent_as_a_backslash", "SAVE_FILE", "SAVE_FILE=\xC2\xA5" "100.csv", -2, 2121, ""},
    ValueCase{"replacement_character_is_never_sent", "FTP_PASSWORD",
              "FTP_PASSWORD=pass\xEF\xBF\xBDword\nSERVER_ENCODING=UTF-8", -2, 21, ""},
    ValueCase{"undecodable_shift_jis_byte_in_a_name_is_never_sent", "FTP_DIRECTORY", "FTP_DIRECTORY=/data\x85\x40", -2,
              21, ""},
    ValueCase{"save_path_outside_shift_jis_still_loads", "SAVE_PATH", "SAVE_PATH=/tmp/caf\xC3\xA9", 0, 2121,
              "result-new.csv"},
    ValueCase{"unknown_server_encoding_fails_the_load_first", "FTP_PORT", "FTP_PORT=2121\nSERVER_ENCODING=EUC-JP", -2, 21,
              ""},
    ValueCase{"utf16_is_no_server_encoding", "FTP_PORT", "FTP_PORT=2121\nSERVER_ENCODING=UTF-16", -2, 21, ""}),
    [](const auto& info) { return info.param.name; });

// FTP_TRANSFER_LIMIT, beside FTP_PORT in [FTP_CONFIG]: whole seconds, 1 to a day; absent or empty
// means the built-in limit (0 here).
struct TransferLimitCase {
    std::string name;
    std::string line;
    std::int16_t result;
    std::int32_t limit;
};

void PrintTo(const TransferLimitCase& c, std::ostream* os) { *os << c.name; }

class TransferLimitValues : public ::testing::TestWithParam<TransferLimitCase> {
protected:
    TempDir dir_{"quenbry-load"};
};

TEST_P(TransferLimitValues, AreTakenOrRefused) {
    const TransferLimitCase& c = GetParam();
    // The limit line goes right after FTP_PORT, so it stands in the same section.
    const std::string extra = c.line.empty() ? std::string() : "\n" + c.line;
    quenbry::test::WriteBytes(dir_ / "Quenbry.ini", NewFileWith("FTP_PORT", "FTP_PORT=2121" + extra));
    IniSettingsRecord record;
    EXPECT_EQ(LoadIniSettings(record, dir_ / "Quenbry.ini"), c.result);
    // A refused limit leaves the fresh record's 0.
    EXPECT_EQ(record.FTP_TRANSFER_LIMIT, c.limit);
}

INSTANTIATE_TEST_SUITE_P(Rows, TransferLimitValues, ::testing::Values(
    TransferLimitCase{"absent_means_the_built_in_limit", "", 0, 0},
    TransferLimitCase{"empty_means_the_built_in_limit", "FTP_TRANSFER_LIMIT=", 0, 0},
    TransferLimitCase{"seconds_are_taken", "FTP_TRANSFER_LIMIT=1800", 0, 1800},
    TransferLimitCase{"a_day_is_taken", "FTP_TRANSFER_LIMIT=86400", 0, 86400},
    TransferLimitCase{"zero_fails_the_load", "FTP_TRANSFER_LIMIT=0", -2, 0},
    TransferLimitCase{"more_than_a_day_fails_the_load", "FTP_TRANSFER_LIMIT=86401", -2, 0},
    TransferLimitCase{"letters_fail_the_load", "FTP_TRANSFER_LIMIT=abc", -2, 0},
    TransferLimitCase{"a_sign_fails_the_load", "FTP_TRANSFER_LIMIT=+600", -2, 0},
    TransferLimitCase{"digits_then_letters_fail_the_load", "FTP_TRANSFER_LIMIT=600s", -2, 0},
    TransferLimitCase{"full_width_digits_fail_the_load", "FTP_TRANSFER_LIMIT=\xef\xbc\x96\xef\xbc\x90", -2, 0}),
    [](const auto& info) { return info.param.name; });

// A Shift_JIS name whose second byte is 0x5C is one character, not a folder separator.
TEST(SettingValuesShiftJis, SaveFileWithA5cTrailByteIsAName) {
    TempDir dir("quenbry-load");
    // 表 is 0x95 0x5C in Shift_JIS.
    quenbry::test::WriteBytes(dir / "Quenbry.ini", NewFileWith("SAVE_FILE", "SAVE_FILE=\x95\x5C.csv"));
    IniSettingsRecord record;
    EXPECT_EQ(LoadIniSettings(record, dir / "Quenbry.ini"), 0);
    // The two-byte character is kept whole in the server bytes; its trailing 0x5C is not taken as
    // a separator, which would fail the load as the backslash row does.
    EXPECT_EQ(record.SAVE_FILE.server, ServerBytes("\x95\x5C.csv"));
}

// The server's encoding decides the bytes, not the file's: a Shift_JIS and a UTF-8 file with the
// same names give the same bytes, Shift_JIS unless the settings name UTF-8.
struct ServerEncodingCase {
    std::string name;
    std::string file;       // load_sjis.ini or load_utf8.ini: the same settings in two encodings
    std::string line;       // put under [FTP_CONFIG]; "" none
    std::int16_t result;
    ServerEncoding encoding;
};

void PrintTo(const ServerEncodingCase& c, std::ostream* os) { *os << c.name; }

class ServerEncodingRows : public ::testing::TestWithParam<ServerEncodingCase> {
protected:
    TempDir dir_{"quenbry-load"};
};

const std::string kUserText = "\xE5\x88\xA9\xE7\x94\xA8\xE8\x80\x85";           // 利用者
const std::string kFolderText = "/\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF";        // /データ
const std::string kSaveFileText = "\xE6\xAF\x8E\xE7\xA7\x92.csv";                 // 毎秒.csv

TEST_P(ServerEncodingRows, GiveTheServersBytesWhateverTheFile) {
    const ServerEncodingCase& c = GetParam();
    std::string bytes = quenbry::test::ReadBytes(TestData() / c.file);
    // Inserted right after the file's first line and ended by CR LF.
    if (!c.line.empty()) bytes.insert(bytes.find('\n') + 1, c.line + "\r\n");
    quenbry::test::WriteBytes(dir_ / "Quenbry.ini", bytes);
    IniSettingsRecord record;
    // A marker that shows whether a failing load touched the record at all.
    record.FTP_SERVER = Ascii("kept");
    ASSERT_EQ(LoadIniSettings(record, dir_ / "Quenbry.ini"), c.result);
    if (c.result != 0) {
        EXPECT_EQ(record.FTP_SERVER, Ascii("kept")) << "the encoding is read before any field";
        return;
    }
    EXPECT_EQ(record.SERVER_ENCODING, c.encoding);
    // Cp932 is the Shift_JIS choice; for Utf8 the server bytes are the UTF-8 text itself.
    const bool sjis = c.encoding == ServerEncoding::Cp932;
    EXPECT_EQ(record.FTP_USER, (IniValue{kUserText, ServerBytes(sjis ? "\x97\x98\x97p\x8E\xD2" : kUserText)}));
    EXPECT_EQ(record.FTP_DIRECTORY,
              (IniValue{kFolderText, ServerBytes(sjis ? "/\x83" "f\x81[\x83^" : kFolderText)}));
    EXPECT_EQ(record.SAVE_FILE, (IniValue{kSaveFileText, ServerBytes(sjis ? "\x96\x88\x95" "b.csv" : kSaveFileText)}));
    // SAVE_PATH is local, so it holds the same text under either encoding and no server bytes.
    EXPECT_EQ(record.SAVE_PATH, Local("C:\\\xE7\xB5\x90\xE6\x9E\x9C\xE8\xA1\xA8")) << "local: text only";
}

// An absent or empty key means Shift_JIS. SJIS, Shift_JIS and Cp932 name it, in any case and with
// a key in any case. UTF-8 and utf8 name UTF-8. Any other name, including one with blanks inside,
// fails before any field is touched.
INSTANTIATE_TEST_SUITE_P(Rows, ServerEncodingRows, ::testing::Values(
    ServerEncodingCase{"shift_jis_file_without_the_key_sends_shift_jis", "load_sjis.ini", "", 0, ServerEncoding::Cp932},
    ServerEncodingCase{"utf8_file_without_the_key_sends_shift_jis", "load_utf8.ini", "", 0, ServerEncoding::Cp932},
    ServerEncodingCase{"empty_key_sends_shift_jis", "load_utf8.ini", "SERVER_ENCODING=", 0, ServerEncoding::Cp932},
    ServerEncodingCase{"sjis_names_shift_jis", "load_utf8.ini", "SERVER_ENCODING=SJIS", 0, ServerEncoding::Cp932},
    ServerEncodingCase{"shift_jis_in_any_case_names_shift_jis", "load_utf8.ini", "server_encoding=shift_jis", 0,
                       ServerEncoding::Cp932},
    ServerEncodingCase{"cp932_names_shift_jis", "load_sjis.ini", "SERVER_ENCODING=Cp932", 0, ServerEncoding::Cp932},
    ServerEncodingCase{"utf8_file_to_a_utf8_server", "load_utf8.ini", "SERVER_ENCODING=UTF-8", 0, ServerEncoding::Utf8},
    ServerEncodingCase{"shift_jis_file_to_a_utf8_server", "load_sjis.ini", "SERVER_ENCODING=utf8", 0,
                       ServerEncoding::Utf8},
    ServerEncodingCase{"unknown_name_fails_with_the_record_untouched", "load_utf8.ini", "SERVER_ENCODING=EUC-JP", -2,
                       ServerEncoding::Cp932},
    ServerEncodingCase{"utf_8_with_blanks_inside_is_no_name", "load_utf8.ini", "SERVER_ENCODING=UTF 8", -2,
                       ServerEncoding::Cp932}),
    [](const auto& info) { return info.param.name; });

TEST(SettingValuesSize, FileOver16MibFailsWithTheRecordUntouched) {
    TempDir dir("quenbry-load");
    // Starts from a valid file, so only its size can make the load fail.
    quenbry::test::WriteBytes(dir / "Quenbry.ini", quenbry::test::ReadBytes(TestData() / "load_new.ini"));
#ifdef _WIN32
    // Extends the file far past the 16 MiB in the test's name: just under 2 GiB on Windows, 200
    // GiB elsewhere.
    std::filesystem::resize_file(dir / "Quenbry.ini", (std::uintmax_t{2} << 30) - 1);
#else
    std::filesystem::resize_file(dir / "Quenbry.ini", std::uintmax_t{200} << 30);
#endif
    IniSettingsRecord record;
    record.FTP_SERVER = Ascii("kept");
    // An oversized file gets -1, as an absent one does, and the record is left as it was.
    EXPECT_EQ(LoadIniSettings(record, dir / "Quenbry.ini"), -1);
    EXPECT_EQ(record.FTP_SERVER, Ascii("kept"));
}

class Loader : public ::testing::Test {
protected:
    TempDir dir_{"quenbry-load"};
    ScopedWorkingDir cwd_{dir_.path()};
};

TEST_F(Loader, FirstRunWithoutAFileKeepsTheStartValues) {
    // From start values, a load without a file leaves every text field empty and LOG_FLG 0.
    IniSettings = {};
    EXPECT_EQ(LoadIniSettings(), -1);
    for (auto field : kTextFields) EXPECT_EQ(IniSettings.*field, IniValue{});
    EXPECT_EQ(IniSettings.LOG_FLG, 0);
}

// The text of each field is held as UTF-8 whatever the file's encoding; only the fields meant for
// the server also carry Shift_JIS bytes.
TEST_F(Loader, ShiftJisFileGivesTextAndShiftJisServerBytes) {
    IniSettings = {};
    std::filesystem::copy_file(TestData() / "load_sjis.ini", "Quenbry.ini");
    ASSERT_EQ(LoadIniSettings(), 0);
    EXPECT_EQ(IniSettings.FTP_USER, (IniValue{"\xE5\x88\xA9\xE7\x94\xA8\xE8\x80\x85", ServerBytes("\x97\x98\x97p\x8E\xD2")}));
    EXPECT_EQ(IniSettings.FTP_DIRECTORY, (IniValue{"/\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF", ServerBytes("/\x83" "f\x81[\x83^")}));
    EXPECT_EQ(IniSettings.SAVE_PATH, Local("C:\\\xE7\xB5\x90\xE6\x9E\x9C\xE8\xA1\xA8"));
    EXPECT_EQ(IniSettings.SAVE_FILE, (IniValue{"\xE6\xAF\x8E\xE7\xA7\x92.csv", ServerBytes("\x96\x88\x95" "b.csv")}));
    EXPECT_EQ(IniSettings.LOG_PATH, Local("C:\\\xE3\x83\xAD\xE3\x82\xB0"));
    EXPECT_EQ(IniSettings.FTP_SERVER, Ascii("192.0.2.10"));
    EXPECT_EQ(IniSettings.LOG_FLG, 0);
    EXPECT_EQ(IniSettings.FTP_PORT, 21);
}

#ifndef _WIN32
TEST_F(Loader, UnreadableFileFailsAtTheFirstField) {
    std::filesystem::copy_file(TestData() / "load_new.ini", "Quenbry.ini");
    // Mode 0 on the file and 0755 on the folder: another user can see the file but not read it,
    // which the loader reports as -2, not as an absent file.
    ASSERT_EQ(chmod("Quenbry.ini", 0), 0);
    ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
    // Runs the load as nobody, since root can read any file; a status of 0 means every check
    // inside held.
    const int status = quenbry::test::RunAsNobody([] {
        IniSettings = {};
        IniSettings.FTP_USER = Ascii("kept");
        const std::int16_t result = LoadIniSettings();
        // The first field, FTP_SERVER, is emptied, and FTP_USER after it keeps its value.
        return result == -2 && IniSettings.FTP_SERVER.empty() && IniSettings.FTP_USER.text == "kept" ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
}
#endif

}  // namespace
