/*
 * Checks the bytes the request writer puts at ./Quenbry.dat for given start and end date-time
 * fields and the QEB keys of ./Quenbry.ini, and how it replaces whatever already stands at that
 * name. Each fixture runs in its own temporary folder, which becomes the working directory, so the
 * relative names IniFilePath and RequestFileName land there. ChannelWalk compares the channel-list
 * reader with reading QEB1 to QEB<n+1> one key at a time through GetIniInt. The POSIX-only cases
 * make the write fail, either by running it as nobody in a read-only folder or in a forked child
 * with a file size limit. They then check that the older request stays whole and that nothing is
 * left beside it.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "server_exchange/RequestFile.h"
#include "settings/Const.h"
#include "settings/ReadFile.h"
#include "support/TempDir.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/RunAs.h"
#endif

using namespace quenbry;
using quenbry::test::ReadBytes;
using quenbry::test::ScopedWorkingDir;
using quenbry::test::TempDir;
using quenbry::test::TestData;
using quenbry::test::WriteBytes;

namespace {

// Start 2024-03-05 08:00:00 and end 09:30:15, which kStamps spells as 20240305080000 and
// 20240305093015.
DateTimeTexts WorkedFields() {
    return {{{"2024", "03", "05", "08", "00", "00"}, {"2024", "03", "05", "09", "30", "15"}}};
}

DateTimeTexts SingleDigitFields() {
    return {{{"7", "3", "5", "8", "0", "7"}, {"2024", "03", "05", "09", "30", "15"}}};
}

// The start hour is empty, and the expected START_DATETIME line writes it as 00.
DateTimeTexts EmptyStartHour() {
    return {{{"2024", "03", "05", "", "00", "00"}, {"2024", "03", "05", "09", "30", "15"}}};
}

// The end minute and second are empty, and both are written as 00 in the expected END_DATETIME
// line.
DateTimeTexts EmptyEndMinuteAndSecond() {
    return {{{"2024", "03", "05", "08", "00", "00"}, {"2024", "03", "05", "09", "", ""}}};
}

// Names of the folder's entries, sorted by the set, so a check can see that no temporary or stray
// file remains beside the request.
std::set<std::string> Listing(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// The two lines every request starts with for WorkedFields, each split by a tab and ended by CR
// LF; rows with channels append one QEB line per channel after them.
const std::string kStamps = "START_DATETIME\t20240305080000\r\nEND_DATETIME\t20240305093015\r\n";

// One row of the byte-exact test: the settings fixture placed at Quenbry.ini, the date-time
// fields, and the bytes the request must hold.
struct RequestCase {
    std::string name;
    std::string settings;   // fixture copied to ./Quenbry.ini; "" for no settings file
    DateTimeTexts fields;
    std::string expected;   // the bytes; "@file" for a fixture of that name
};

// Lets gtest print a failing row by its name instead of by its raw bytes.
void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

// Member order matters: dir_ is built before cwd_, so the working directory moves into the new
// folder, and cwd_ is destroyed first, so the directory is restored before the folder goes.
class RequestBytes : public ::testing::TestWithParam<RequestCase> {
protected:
    TempDir dir_{"quenbry-request"};
    ScopedWorkingDir cwd_{dir_.path()};
};

TEST_P(RequestBytes, WritesExactlyTheseBytes) {
    const RequestCase& c = GetParam();
    // An empty settings name leaves Quenbry.ini absent, for the no-settings-file row.
    if (!c.settings.empty()) std::filesystem::copy_file(TestData() / c.settings, IniFilePath);
    // A leading @ names a fixture whose bytes are read; any other text is the expected bytes
    // themselves.
    const std::string expected = c.expected.starts_with("@") ? ReadBytes(TestData() / c.expected.substr(1)) : c.expected;
    // An empty expectation would make the byte comparison below prove nothing.
    ASSERT_FALSE(expected.empty());

    // 0 means written; the replacement cases further down expect -1 when the file could not be
    // created or opened and -2 when writing failed.
    EXPECT_EQ(WriteRequestFile(c.fields), 0);
    EXPECT_EQ(ReadBytes(RequestFileName), expected);
}

// The count rows show the rule: a count n reads keys QEB1 to QEB<n+1>, so count 0 reads QEB1 and
// count 2 reads three keys. An absent count, -1 or -5 gives no channel lines. Zero or negative
// values give no line, and keys are taken in number order, not file order. Count INT_MAX still
// reads key 2147483648 without wrapping.
INSTANTIATE_TEST_SUITE_P(Cases, RequestBytes, ::testing::Values(
    RequestCase{"worked_example_78_bytes", "request_worked_example.ini", WorkedFields(), "@request_worked_example.dat"},
    RequestCase{"count_absent_two_lines", "request_count_absent.ini", WorkedFields(), kStamps},
    RequestCase{"count_minus_one_two_lines", "request_count_minus_one.ini", WorkedFields(), kStamps},
    RequestCase{"count_minus_five_two_lines", "request_count_minus_five.ini", WorkedFields(), kStamps},
    RequestCase{"count_zero_reads_qeb1", "request_count_zero.ini", WorkedFields(), kStamps + "QEB\t7\r\n"},
    RequestCase{"count_two_reads_qeb3_too", "request_count_two.ini", WorkedFields(),
                kStamps + "QEB\t5\r\nQEB\t6\r\nQEB\t8\r\n"},
    RequestCase{"gaps_in_key_order_not_file_order", "request_gaps.ini", WorkedFields(),
                kStamps + "QEB\t20\r\nQEB\t50\r\n"},
    RequestCase{"same_channel_under_several_keys", "request_same_channel_twice.ini", WorkedFields(),
                kStamps + "QEB\t7\r\nQEB\t7\r\nQEB\t7\r\n"},
    RequestCase{"zero_and_negative_values_give_no_line", "request_zero_and_negative.ini", WorkedFields(),
                kStamps + "QEB\t4\r\n"},
    RequestCase{"no_settings_file_two_lines", "", WorkedFields(), kStamps},
    RequestCase{"no_channel_section_two_lines", "request_no_qeb_section.ini", WorkedFields(), kStamps},
    RequestCase{"keys_matched_as_the_reader_matches_them", "request_names_as_the_reader_matches.ini", WorkedFields(),
                kStamps + "QEB\t11\r\nQEB\t13\r\nQEB\t14\r\nQEB\t16\r\nQEB\t17\r\n"},
    RequestCase{"repeats_out_of_order_first_entry_of_each_key_wins", "request_repeats_out_of_order.ini", WorkedFields(),
                kStamps + "QEB\t10\r\nQEB\t40\r\nQEB\t60\r\n"},
    RequestCase{"count_named_between_keys_still_bounds_them", "request_count_between_keys.ini", WorkedFields(),
                kStamps + "QEB\t10\r\n"},
    RequestCase{"count_int_max_reads_key_2147483648", "request_count_int_max.ini", WorkedFields(),
                kStamps + "QEB\t3\r\nQEB\t9\r\nQEB\t10\r\n"},
    RequestCase{"count_int_max_minus_one_stops_at_2147483647", "request_count_int_max_minus_one.ini", WorkedFields(),
                kStamps + "QEB\t9\r\n"},
    RequestCase{"single_digit_fields_zero_filled", "", SingleDigitFields(),
                "START_DATETIME\t00070305080007\r\nEND_DATETIME\t20240305093015\r\n"},
    RequestCase{"empty_hour_written_as_00", "", EmptyStartHour(),
                "START_DATETIME\t20240305000000\r\nEND_DATETIME\t20240305093015\r\n"},
    RequestCase{"empty_minute_and_second_written_as_00", "", EmptyEndMinuteAndSecond(),
                "START_DATETIME\t20240305080000\r\nEND_DATETIME\t20240305090000\r\n"}),
    [](const auto& info) { return info.param.name; });

// The walk over the keys in the file gives what reading QEB1 .. QEB<n+1> one by one gives.
class ChannelWalk : public ::testing::TestWithParam<std::string> {
protected:
};

// This is the reference walk the reader must match; the loop bound n + 1 is why the count is held
// in 64 bits.
TEST_P(ChannelWalk, MatchesReadingEveryKeyInTurn) {
    const std::string ini = (TestData() / GetParam()).string();
    std::vector<std::int32_t> keyByKey;
    const std::int64_t n = GetIniInt(ini, SEC_QEB_CONFIG, KEY_QEB_COUNT);
    // Keeps the key-by-key loop short; the INT_MAX fixtures are not part of this suite.
    ASSERT_LT(n, 1000);
    if (n != -1) {
        // With n equal to -1 the loop is skipped; any smaller count makes it run zero times, which
        // gives the same empty list.
        for (std::int64_t k = 1; k <= n + 1; ++k) {
            const std::int32_t v = GetIniInt(ini, SEC_QEB_CONFIG, KEY_QEB_PREFIX + std::to_string(k));
            if (v > 0) keyByKey.push_back(v);
        }
    }
    // IniFile::Read parses the file once and ReadChannelList walks its keys; both paths must give
    // the same positive values in the same order, also for a file that does not exist.
    EXPECT_EQ(ReadChannelList(IniFile::Read(ini)), keyByKey);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ChannelWalk, ::testing::Values(
    "request_worked_example.ini", "request_count_absent.ini", "request_count_minus_one.ini",
    "request_count_minus_five.ini", "request_count_zero.ini", "request_count_two.ini", "request_gaps.ini",
    "request_same_channel_twice.ini", "request_zero_and_negative.ini", "request_no_qeb_section.ini",
    "request_names_as_the_reader_matches.ini", "request_repeats_out_of_order.ini",
    "request_count_between_keys.ini", "no_such_file.ini"),
    [](const auto& info) {
        // gtest names may hold only letters, digits and underscores, so the name is cut at the
        // first dot, before the extension.
        std::string name = info.param.substr(0, info.param.find('.'));
        return name;
    });

// Every test starts with the worked-example settings in place, so a successful write must give
// exactly request_worked_example.dat.
class RequestFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::copy_file(TestData() / "request_worked_example.ini", IniFilePath);
    }
    TempDir dir_{"quenbry-request"};
    ScopedWorkingDir cwd_{dir_.path()};
    std::string expected_ = ReadBytes(TestData() / "request_worked_example.dat");
};

TEST_F(RequestFile, OlderLongerFileReplacedWhole) {
    // The older 502-byte file is longer than the new request; equal bytes afterwards show that no
    // tail of it survives.
    WriteBytes(RequestFileName, std::string(500, 'x') + "\r\n");
    EXPECT_EQ(WriteRequestFile(WorkedFields()), 0);
    EXPECT_EQ(ReadBytes(RequestFileName), expected_);
}

// What stands at ./Quenbry.dat is replaced by the request, never written through.
struct InPlaceCase {
    std::string name;
    std::function<void(const TempDir&)> make;   // what stands at Quenbry.dat before the write
    // What WriteRequestFile must return for this row.
    std::int16_t expected;
    std::set<std::string> after;                // the folder's names afterwards
    std::function<void(const TempDir&)> check;  // what else must hold afterwards
};

void PrintTo(const InPlaceCase& c, std::ostream* os) { *os << c.name; }

class InPlace : public RequestFile, public ::testing::WithParamInterface<InPlaceCase> {};

TEST_P(InPlace, ReplacesWhatStandsThereAndLeavesNothingBeside) {
    const InPlaceCase& c = GetParam();
    // Some systems refuse to make symbolic links, so that case is skipped rather than failed.
    try {
        c.make(dir_);
    } catch (const std::filesystem::filesystem_error& e) {
        GTEST_SKIP() << "cannot make it here: " << e.what();
    }
    // Every row starts with the worked-example settings, so a successful write gives that
    // fixture's bytes.
    EXPECT_EQ(WriteRequestFile(WorkedFields()), c.expected);
    EXPECT_EQ(Listing(dir_.path()), c.after);
    c.check(dir_);
}

// A relative target, so the link points to a file in the same folder.
const std::string kLinkTarget = "elsewhere.txt";

INSTANTIATE_TEST_SUITE_P(Cases, InPlace, ::testing::Values(
    InPlaceCase{"link_to_a_file_is_replaced_and_its_target_kept",
                [](const TempDir& dir) {
                    WriteBytes(dir / kLinkTarget, "not a request\r\n");
                    // Quenbry.dat is made a link to a file that must keep its own bytes.
                    std::filesystem::create_symlink(kLinkTarget, dir / RequestFileName);
                },
                0, {"Quenbry.ini", RequestFileName, kLinkTarget},
                [](const TempDir& dir) {
                    // A regular file now stands where the link was, so the request did not go
                    // through the link.
                    EXPECT_FALSE(std::filesystem::is_symlink(dir / RequestFileName));
                    EXPECT_EQ(ReadBytes(dir / RequestFileName), ReadBytes(TestData() / "request_worked_example.dat"));
                    EXPECT_EQ(ReadBytes(dir / kLinkTarget), "not a request\r\n");
                }},
    InPlaceCase{"dangling_link_is_replaced_and_nothing_made_at_its_target",
                [](const TempDir& dir) { std::filesystem::create_symlink(kLinkTarget, dir / RequestFileName); },
                0, {"Quenbry.ini", RequestFileName},
                [](const TempDir& dir) {
                    EXPECT_FALSE(std::filesystem::is_symlink(dir / RequestFileName));
                    // The listing for this row shows that no file was created at the dangling
                    // target.
                    EXPECT_EQ(ReadBytes(dir / RequestFileName), ReadBytes(TestData() / "request_worked_example.dat"));
                }},
    InPlaceCase{"folder_named_like_the_request_fails_and_stays",
                [](const TempDir& dir) { std::filesystem::create_directory(dir / RequestFileName); },
                -1, {"Quenbry.ini", RequestFileName},
                [](const TempDir& dir) { EXPECT_TRUE(std::filesystem::is_directory(dir / RequestFileName)); }}),
    [](const auto& info) { return info.param.name; });

#ifndef _WIN32
struct UnwritableCase {
    std::string name;
    bool oldFile;   // an older request is there, owned by root and not writable for the user
};

class Unwritable : public RequestFile, public ::testing::WithParamInterface<UnwritableCase> {};

// root writes anywhere, so the write is tried as nobody.
TEST_P(Unwritable, ReportsFailureAndLeavesNoNewRequest) {
    const std::string old = "START_DATETIME\t20230101000000\r\nEND_DATETIME\t20230101000001\r\n";
    if (GetParam().oldFile) WriteBytes(RequestFileName, old);
    // Folder mode 0555 refuses new entries to every user but root, so nothing can be created
    // beside the request.
    ASSERT_EQ(chmod(dir_.path().c_str(), 0555), 0);
    // The result is negated because an exit status cannot carry a negative number; -1 becomes 1.
    const int status = quenbry::test::RunAsNobody([] { return -WriteRequestFile(WorkedFields()); });
    // That 1 is the negated -1.
    EXPECT_EQ(status, 1);   // -1: could not be created or opened
    if (GetParam().oldFile) {
        EXPECT_EQ(ReadBytes(RequestFileName), old);
    } else {
        EXPECT_FALSE(std::filesystem::exists(RequestFileName));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Unwritable, ::testing::Values(
    UnwritableCase{"directory_not_writable", false},
    UnwritableCase{"older_request_not_writable", true}),
    [](const auto& info) { return info.param.name; });

// Runs fn in a child process of the same user; its result as the exit status.
int InChild(const std::function<int()>& fn) {
    // The child leaves through _exit, which skips atexit handlers, so the forked copy of the test
    // framework does not run its shutdown; the result is masked to the eight bits an exit status
    // keeps.
    const pid_t pid = fork();
    if (pid == 0) _exit(fn() & 0xff);
    int status = 0;
    // A failed fork, a failed wait or a child ended by a signal gives -1, which no test expects.
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// A disk that fills up in the middle of the request: no part of it is ever in place; the older
// request stays whole and nothing is left beside it.
TEST_F(RequestFile, WriteThatStopsHalfwayLeavesNoPartialRequest) {
    // The older request is longer than the new one, so an overwrite in place that stopped partway
    // would leave a mix of both.
    const std::string older = expected_ + "QEB\t1\r\n";
    WriteBytes(RequestFileName, older);
    const int status = InChild([] {
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
        // child.
        std::signal(SIGXFSZ, SIG_IGN);
        // Files may grow to at most 40 bytes, fewer than the 78 the worked-example row names, so
        // the write stops partway.
        const rlimit limit{40, 40};
        // 100 marks a setup failure and differs from every negated result.
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 100;
        return -WriteRequestFile(WorkedFields());
    });
    EXPECT_EQ(status, 2);   // -2: writing failed
    EXPECT_EQ(ReadBytes(RequestFileName), older);
    // Only the settings file and the untouched older request remain; no temporary file survives
    // the failure.
    EXPECT_EQ(Listing(dir_.path()), (std::set<std::string>{"Quenbry.ini", RequestFileName}));
}
#endif

}  // namespace
