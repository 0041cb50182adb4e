// The demo server's extraction command, run as the rsh service runs it: a request in the served
// folder in, the per-second CSV beside it out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/TempDir.h"

namespace quenbry {
namespace {

namespace fs = std::filesystem;

// Exit status of the extraction command with these arguments; -1 when it did not run to an end.
int RunExtract(const std::vector<std::string>& args) {
    // The source tree comes from QUENBRY_SOURCE_DIR; without it, the script is looked for under
    // the current folder.
    const char* source = std::getenv("QUENBRY_SOURCE_DIR");
    const std::string script = std::string(source ? source : ".") + "/demo/extract.py";
    std::vector<std::string> words = {"/usr/bin/python3", script};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into words, which lives until execv has copied it.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // Only standard error is sent to /dev/null, so the script's complaints about bad requests
        // stay out of the test output.
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, STDERR_FILENO);
        execv(argv[0], argv.data());
        // Reached only if execv failed; 127 matches neither the 0 nor the 2 that the rows expect.
        _exit(127);
    }
    int status = 0;
    // A wait that fails, or a child killed by a signal, gives -1.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Splits on CR LF. onlyCrLf is true only when the text ends in CR LF and no piece holds a lone CR
// or LF. For "a\r\nb\r\n" the result is {"a", "b"} and true; for "a\nb\r\n" it is {"a\nb"} and
// false. A final CR LF adds no empty line.
std::vector<std::string> SplitCrLf(const std::string& text, bool& onlyCrLf) {
    std::vector<std::string> lines;
    onlyCrLf = text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0;
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t end = text.find("\r\n", begin);
        const std::string line = text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        if (line.find_first_of("\r\n") != std::string::npos) onlyCrLf = false;
        lines.push_back(line);
        if (end == std::string::npos) break;
        begin = end + 2;
    }
    return lines;
}

std::vector<std::string> Cells(const std::string& line) {
    std::vector<std::string> cells;
    std::stringstream in(line);
    // getline drops a trailing empty cell, so "1,2," gives two cells and fails the count check
    // below.
    for (std::string cell; std::getline(in, cell, ',');) cells.push_back(cell);
    return cells;
}

// exit is the expected exit status. rows counts data rows without the header, and times holds data
// row indexes with their time cells. ftpDirectory is the folder under the served root, and
// saveFile is the output name; failing rows leave header and rows unused.
struct ExtractCase {
    const char* name;
    std::string request;
    int exit;
    std::string header = "";
    std::size_t rows = 0;
    std::vector<std::pair<std::size_t, std::string>> times = {};   // data row index, its time cell
    std::string ftpDirectory = "/data";
    std::string saveFile = "out.csv";
};

// Tab-separated lines: the start, the end, and one QEB line for each channel, in the order given.
std::string Request(const std::string& start, const std::string& end, const std::vector<int>& channels,
                    const char* eol = "\r\n") {
    std::string r = "START_DATETIME\t" + start + eol + "END_DATETIME\t" + end + eol;
    for (int c : channels) r += "QEB\t" + std::to_string(c) + eol;
    return r;
}

class DemoExtraction : public testing::TestWithParam<ExtractCase> {};

TEST_P(DemoExtraction, WritesOneRowPerSecondAndAColumnPerChannel) {
    const ExtractCase& c = GetParam();
    test::TempDir dir("demo-extract");
    // dir/ftp is the served root, and the request sits in its /data folder.
    fs::create_directories(dir / "ftp/data");
    test::WriteBytes(dir / "ftp/data/Quenbry.dat", c.request);

    // The arguments follow the remote command's order: the save file, the folder and the request
    // name, after the root option.
    const int exit = RunExtract({"--root", (dir / "ftp").string(), c.saveFile, c.ftpDirectory, "Quenbry.dat"});

    ASSERT_EQ(exit, c.exit);
    std::set<std::string> left;
    // Every name under the temp folder, at any depth, so a stray file anywhere shows.
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) left.insert(e.path().filename().string());
    if (c.exit != 0) {
        EXPECT_EQ(left, (std::set<std::string>{"ftp", "data", "Quenbry.dat"})) << "an unusable request writes nothing";
        return;
    }
    EXPECT_EQ(left, (std::set<std::string>{"ftp", "data", "Quenbry.dat", c.saveFile}));
    bool onlyCrLf = false;
    const std::vector<std::string> lines = SplitCrLf(test::ReadBytes(dir / "ftp/data" / c.saveFile), onlyCrLf);
    EXPECT_TRUE(onlyCrLf) << "every line ends in CR LF, and nothing else breaks a line";
    // One more line than rows, for the header.
    ASSERT_EQ(lines.size(), c.rows + 1);
    EXPECT_EQ(lines[0], c.header);
    // Row indexes count from the first data line, hence the + 1.
    for (const auto& [row, time] : c.times) EXPECT_EQ(Cells(lines[row + 1])[0], time) << "row " << row;

    // Column 0 is Time; the rest are channel names, and a repeated channel repeats its name.
    const std::vector<std::string> names = Cells(c.header);
    std::vector<std::set<std::string>> perColumn(names.size());
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> cells = Cells(lines[i]);
        ASSERT_EQ(cells.size(), names.size()) << lines[i];
        for (std::size_t k = 1; k < cells.size(); ++k) {
            // stod throws on a cell that is not a number, which fails the test.
            const double v = std::stod(cells[k]);
            EXPECT_TRUE(v > 0 && v < 100) << lines[i];
            perColumn[k].insert(cells[k]);
            // Different channels read differently in the same second; the same channel alike.
            for (std::size_t j = 1; j < k; ++j) {
                // Equal names mean the same channel given twice, so its cells must match.
                if (names[j] != names[k]) EXPECT_NE(cells[j], cells[k]) << lines[i];
                else EXPECT_EQ(cells[j], cells[k]) << lines[i];
            }
        }
    }
    // With a single row a column holds one value, so change is checked only from two rows on.
    if (c.rows > 1) {
        for (std::size_t k = 1; k < names.size(); ++k) EXPECT_GT(perColumn[k].size(), 1u) << "values change over time";
    }
}

// Both ends count: 08:00:00 to 09:00:00 is 3601 rows. 2024-02-28 23:59:59 to 03-01 00:00:00 is 1 +
// 86400 + 1 = 86402 rows, because the leap day adds a full day. The failing rows expect status 2.
INSTANTIATE_TEST_SUITE_P(
    Requests, DemoExtraction,
    testing::Values(
        ExtractCase{"one_second_span_gives_one_row", Request("20240305080000", "20240305080000", {101}), 0,
                    "Time,CH101", 1, {{0, "2024/03/05 08:00:00"}}},
        ExtractCase{"hour_with_two_channels_includes_both_ends",
                    Request("20240305080000", "20240305090000", {101, 205}), 0, "Time,CH101,CH205", 3601,
                    {{0, "2024/03/05 08:00:00"}, {60, "2024/03/05 08:01:00"}, {3600, "2024/03/05 09:00:00"}}},
        ExtractCase{"span_across_the_new_year", Request("20231231235958", "20240101000001", {7}), 0, "Time,CH7", 4,
                    {{0, "2023/12/31 23:59:58"},
                     {1, "2023/12/31 23:59:59"},
                     {2, "2024/01/01 00:00:00"},
                     {3, "2024/01/01 00:00:01"}}},
        ExtractCase{"leap_day_is_a_day_of_its_own", Request("20240228235959", "20240301000000", {7}), 0, "Time,CH7",
                    86402, {{1, "2024/02/29 00:00:00"}, {86401, "2024/03/01 00:00:00"}}},
        ExtractCase{"request_with_lf_line_ends_as_an_ascii_upload_leaves_it",
                    Request("20240305080000", "20240305080009", {3, 4}, "\n"), 0, "Time,CH3,CH4", 10,
                    {{9, "2024/03/05 08:00:09"}}},
        ExtractCase{"no_channels_gives_the_time_column_alone", Request("20240305080000", "20240305080002", {}), 0,
                    "Time", 3},
        ExtractCase{"same_channel_twice_gives_two_equal_columns",
                    Request("20240305080000", "20240305080002", {5, 5}), 0, "Time,CH5,CH5", 3},
        ExtractCase{"end_before_start", Request("20240305080001", "20240305080000", {1}), 2},
        ExtractCase{"stamp_of_an_empty_field", Request("202403050800", "20240305080000", {1}), 2},
        ExtractCase{"no_such_date", Request("20240230080000", "20240230080000", {1}), 2},
        ExtractCase{"more_than_a_week", Request("20240301000000", "20240308000001", {1}), 2},
        ExtractCase{"channel_zero", Request("20240305080000", "20240305080000", {0}), 2},
        ExtractCase{"unknown_tag", "START_DATETIME\t20240305080000\r\nEND_DATETIME\t20240305080000\r\nX\t1\r\n", 2},
        ExtractCase{"missing_end", "START_DATETIME\t20240305080000\r\n", 2},
        ExtractCase{"folder_outside_the_served_root", Request("20240305080000", "20240305080000", {1}), 2, "", 0, {},
                    "/../../etc"},
        ExtractCase{"missing_folder", Request("20240305080000", "20240305080000", {1}), 2, "", 0, {}, "/nothere"},
        ExtractCase{"save_file_with_a_folder", Request("20240305080000", "20240305080000", {1}), 2, "", 0, {},
                    "/data", "../out.csv"}),
    [](const testing::TestParamInfo<ExtractCase>& info) { return std::string(info.param.name); });

// Half an hour with two channels, so the file is large enough to compare.
TEST(DemoExtractionRepeat, SameRequestGivesTheSameBytesAndReplacesTheOldFile) {
    test::TempDir dir("demo-extract");
    fs::create_directories(dir / "ftp/data");
    test::WriteBytes(dir / "ftp/data/Quenbry.dat", Request("20240305080000", "20240305083000", {101, 102}));
    const std::vector<std::string> args = {"--root", (dir / "ftp").string(), "out.csv", "/data", "Quenbry.dat"};
    // The older file is 500,000 'x' bytes. If none remain after the run, the old file was
    // replaced, not written over in part or appended to.
    test::WriteBytes(dir / "ftp/data/out.csv", std::string(500000, 'x'));
    ASSERT_EQ(RunExtract(args), 0);
    const std::string first = test::ReadBytes(dir / "ftp/data/out.csv");
    ASSERT_EQ(RunExtract(args), 0);
    EXPECT_EQ(test::ReadBytes(dir / "ftp/data/out.csv"), first);
    EXPECT_EQ(first.find('x'), std::string::npos);
}

}  // namespace
}  // namespace quenbry
