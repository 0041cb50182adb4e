// How Calc is started on the downloaded CSV: the character set chosen from the file's first bytes,
// the arguments of soffice, and the real LibreOffice reading the sample CSVs with the very same
// filter options (a headless conversion to flat ODF, whose cells are read one by one).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/CsvCharset.h"
#include "platform/posix/CalcImport.h"
#include "support/TempDir.h"

extern char** environ;

namespace quenbry {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> SplitTokens(const std::string& options) {
    std::vector<std::string> tokens;
    std::stringstream in(options);
    for (std::string token; std::getline(in, token, ',');) tokens.push_back(token);
    if (!options.empty() && options.back() == ',') tokens.emplace_back();
    return tokens;
}

// ---- The character set from the first bytes ----

struct CharsetCase {
    const char* name;
    std::string head;
    bool moreFollows;
    const char* charset;   // token 3 of the options
};

void PrintTo(const CharsetCase& c, std::ostream* os) { *os << c.name; }

class CharsetTest : public ::testing::TestWithParam<CharsetCase> {};

TEST_P(CharsetTest, ThirdTokenNamesTheFilesCharacterSet) {
    const std::vector<std::string> tokens = SplitTokens(CalcCsvFilterOptions(GetParam().head, GetParam().moreFollows));
    ASSERT_GE(tokens.size(), 8u);
    EXPECT_EQ(tokens[2], GetParam().charset);
}

const std::string kHeaderUtf8 = "\xE6\x97\xA5\xE6\x99\x82,\xE6\xB8\xA9\xE5\xBA\xA6\r\n";   // 日時,温度
const std::string kHeaderSjis = "\x93\xFA\x8E\x9E,\x89\xB7\x93\x78\r\n";                   // 日時,温度
const std::string kRow = "2024/03/05 08:00:00,12.5\r\n";

INSTANTIATE_TEST_SUITE_P(Rows, CharsetTest, ::testing::Values(
    CharsetCase{"utf8_with_bom", "\xEF\xBB\xBF" + kHeaderUtf8 + kRow, false, "76"},
    CharsetCase{"utf8_without_bom", kHeaderUtf8 + kRow, false, "76"},
    CharsetCase{"pure_ascii_is_utf8", "DATETIME,CH101\r\n" + kRow, false, "76"},
    CharsetCase{"empty_file_is_utf8", "", false, "76"},
    CharsetCase{"bom_alone_is_utf8", "\xEF\xBB\xBF", false, "76"},
    CharsetCase{"shift_jis_is_code_page_932", kHeaderSjis + kRow, false, "60"},
    CharsetCase{"shift_jis_nec_circled_digit_is_code_page_932", kRow + "\x87\x40\r\n", false, "60"},
    CharsetCase{"shift_jis_half_width_katakana_is_code_page_932", "\xB6\xC5,1\r\n", false, "60"},
    CharsetCase{"bom_decides_over_bytes_after_it", "\xEF\xBB\xBF" + kHeaderSjis, false, "76"},
    CharsetCase{"four_byte_utf8_is_utf8", "\xF0\x9F\x98\x80,1\r\n", false, "76"},
    CharsetCase{"utf8_cut_after_lead_byte_at_sample_end", kHeaderUtf8 + "\xE6", true, "76"},
    CharsetCase{"utf8_cut_after_two_of_three_bytes_at_sample_end", kHeaderUtf8 + "\xE6\x97", true, "76"},
    CharsetCase{"utf8_cut_after_three_of_four_bytes_at_sample_end", "a\xF0\x9F\x98", true, "76"},
    CharsetCase{"incomplete_utf8_at_end_of_whole_file_is_not_utf8", kHeaderUtf8 + "\xE6\x97", false, "60"},
    CharsetCase{"invalid_tail_at_sample_end_is_not_utf8", kHeaderUtf8 + "\xE0\x80", true, "60"},
    CharsetCase{"lone_continuation_byte_is_not_utf8", "a\x80", false, "60"},
    CharsetCase{"overlong_slash_is_not_utf8", "\xC0\xAF", false, "60"},
    CharsetCase{"overlong_three_byte_is_not_utf8", "\xE0\x80\xAF", false, "60"},
    CharsetCase{"surrogate_is_not_utf8", "\xED\xA0\x80", false, "60"},
    CharsetCase{"above_u10ffff_is_not_utf8", "\xF4\x90\x80\x80", false, "60"},
    CharsetCase{"byte_ff_is_not_utf8", "\xFF", false, "60"}),
    [](const auto& info) { return std::string(info.param.name); });

// The tokens besides the character set: each one changes what Calc makes of the file (shown on
// the real LibreOffice below), and a shorter string would not skip the import dialog's choices.
TEST(CalcCsvFilterOptions, CommaQuoteFirstLineJapaneseSpecialNumbersNoFormulas) {
    const std::vector<std::string> tokens = SplitTokens(CalcCsvFilterOptions(kHeaderUtf8, false));
    ASSERT_EQ(tokens.size(), 13u);
    EXPECT_EQ(tokens[0], "44");      // ','
    EXPECT_EQ(tokens[1], "34");      // '"'
    EXPECT_EQ(tokens[3], "1");       // from the first line
    EXPECT_EQ(tokens[4], "");        // every column "Standard"
    EXPECT_EQ(tokens[5], "1041");    // Japanese
    EXPECT_EQ(tokens[6], "false");   // quoted fields are not forced to text
    EXPECT_EQ(tokens[7], "true");    // detect special numbers: date-times
    EXPECT_EQ(tokens[12], "false");  // a cell beginning with '=' is text
}

// ---- The whole file ----

struct FileCase {
    const char* name;
    std::string bytes;     // written to the file; "<none>" for no file at all
    const char* charset;
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class InfilterFileTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(InfilterFileTest, DecidesOnTheWholeFile) {
    test::TempDir dir("calc-import");
    const fs::path csv = dir / "quenbry.csv";
    if (GetParam().bytes != "<none>") test::WriteBytes(csv, GetParam().bytes);
    const std::string argument = CalcInfilterArgument(csv);
    const std::string prefix = "--infilter=Text - txt - csv (StarCalc):";
    ASSERT_EQ(argument.rfind(prefix, 0), 0u) << argument;
    const std::vector<std::string> tokens = SplitTokens(argument.substr(prefix.size()));
    ASSERT_GE(tokens.size(), 3u);
    EXPECT_EQ(tokens[2], GetParam().charset);
}

// Past the size of one read block, and past the 256 KiB that were once all that was looked at.
const std::size_t kLarge = 3 * 1024 * 1024 + 17;
const std::string kAsciiRows = [] {
    std::string rows;
    while (rows.size() < kLarge) rows += kRow;
    return rows;
}();

INSTANTIATE_TEST_SUITE_P(Rows, InfilterFileTest, ::testing::Values(
    FileCase{"ascii_for_the_first_256_kib_then_shift_jis_is_code_page_932",
             std::string(256 * 1024, 'a') + "\r\n" + kHeaderSjis, "60"},
    FileCase{"shift_jis_only_in_the_last_row_of_a_large_file_is_code_page_932",
             kAsciiRows + "\x93\xFA\x8E\x9E,1\r\n", "60"},
    FileCase{"utf8_throughout_a_large_file_is_utf8", kHeaderUtf8 + kAsciiRows + kHeaderUtf8, "76"},
    FileCase{"utf8_character_across_a_read_block_is_utf8", std::string((1 << 20) - 1, 'a') + "\xE6\x97\xA5\r\n", "76"},
    FileCase{"four_byte_character_across_a_read_block_is_utf8",
             std::string((1 << 20) - 2, 'a') + "\xF0\x9F\x98\x80\r\n", "76"},
    FileCase{"bom_decides_over_shift_jis_later_in_a_large_file", "\xEF\xBB\xBF" + kAsciiRows + kHeaderSjis, "76"},
    FileCase{"utf8_file_cut_inside_its_last_character_is_code_page_932", kAsciiRows + "\xE6\x97", "60"},
    FileCase{"shift_jis_file_ending_in_a_lead_byte_is_code_page_932", "a\xE6\x97", "60"},
    FileCase{"empty_file_is_utf8", "", "76"},
    FileCase{"missing_file_is_utf8", "<none>", "76"}),
    [](const auto& info) { return std::string(info.param.name); });

// A character split between two pieces at any of its bytes is still one valid character, and a
// wrong byte is found whichever piece it arrives in.
TEST(Utf8Scan, CharacterSplitAnywhereBetweenPiecesIsWholeAndAWrongByteIsFound) {
    const std::string text = kHeaderUtf8 + "\xF0\x9F\x98\x80" + kRow + "abcdefghijklmnop\xE2\x91\xA0";
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        Utf8Scan scan;
        scan.Feed(std::string_view(text).substr(0, cut));
        scan.Feed(std::string_view(text).substr(cut));
        EXPECT_TRUE(scan.complete()) << "cut at " << cut;
    }
    const std::string wrong = std::string(20, 'a') + kHeaderSjis + std::string(20, 'b');
    for (std::size_t cut = 0; cut <= wrong.size(); ++cut) {
        Utf8Scan scan;
        scan.Feed(std::string_view(wrong).substr(0, cut));
        scan.Feed(std::string_view(wrong).substr(cut));
        EXPECT_FALSE(scan.valid()) << "cut at " << cut;
    }
}

// ---- The arguments of soffice ----

struct ArgumentsCase {
    const char* name;
    const char* path;
    const char* lastArgument;
};

void PrintTo(const ArgumentsCase& c, std::ostream* os) { *os << c.name; }

class ArgumentsTest : public ::testing::TestWithParam<ArgumentsCase> {};

TEST_P(ArgumentsTest, CalcTheFilterAndThePathAsOneArgument) {
    const std::vector<std::string> args = CalcArguments(GetParam().path);
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[0], "--calc");
    EXPECT_EQ(args[1].rfind("--infilter=Text - txt - csv (StarCalc):", 0), 0u) << args[1];
    EXPECT_EQ(args[2], GetParam().lastArgument);
}

INSTANTIATE_TEST_SUITE_P(Rows, ArgumentsTest, ::testing::Values(
    ArgumentsCase{"absolute_path_unchanged", "/srv/data/quenbry.csv", "/srv/data/quenbry.csv"},
    ArgumentsCase{"blanks_stay_in_one_argument", "/srv/my data/a b.csv", "/srv/my data/a b.csv"},
    ArgumentsCase{"relative_path_unchanged", "csv/quenbry.csv", "csv/quenbry.csv"},
    ArgumentsCase{"leading_dash_is_no_option", "-x.csv", "./-x.csv"},
    ArgumentsCase{"japanese_name_unchanged", "/srv/\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF.csv",
                  "/srv/\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF.csv"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The real LibreOffice ----

std::optional<fs::path> FindSoffice() {
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
    std::stringstream folders(path);
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (folder.empty()) continue;
        const fs::path candidate = fs::path(folder) / "soffice";
        if (access(candidate.c_str(), X_OK) == 0 && fs::is_regular_file(candidate)) return candidate;
    }
    return std::nullopt;
}

// Runs soffice with args in its own process group, output to log. The exit status, or nullopt
// when it had not ended after several minutes (then the whole group is killed): a hung office
// must fail the row, not hold the test until ctest's limit leaves it running.
std::optional<int> RunSoffice(const fs::path& soffice, const std::vector<std::string>& args, const fs::path& log) {
    std::vector<std::string> words{soffice.string()};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    // An English user interface: the locale in which date-times were read as text before the
    // options named the language.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("LC_", 0) == 0 || entry.rfind("LANG=", 0) == 0 || entry.rfind("LANGUAGE=", 0) == 0) continue;
        env.push_back(entry);
    }
    env.push_back("LC_ALL=en_US.UTF-8");
    env.push_back("LANGUAGE=en_US");
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, soffice.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return std::nullopt;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(4);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(-pid, SIGKILL);   // nothing of this office may outlive its run
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct Cell {
    std::string type;        // office:value-type
    std::string dateValue;   // office:date-value
    std::string value;       // office:value
    std::string formula;     // table:formula
    std::string text;        // the text of its paragraph, unescaped
};

std::string Attribute(const std::string& tag, const std::string& name) {
    const std::string key = " " + name + "=\"";
    const auto at = tag.find(key);
    if (at == std::string::npos) return "";
    const auto start = at + key.size();
    return tag.substr(start, tag.find('"', start) - start);
}

std::string Unescape(std::string text) {
    const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    for (const auto& [entity, plain] : entities) {
        for (auto at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1))
            text.replace(at, std::string(entity).size(), plain);
    }
    return text;
}

// The rows of the first table of a flat ODF spreadsheet, each as its cells; an empty cell
// (one without content, repeated or not) ends what is read of its row.
std::vector<std::vector<Cell>> ReadTable(const std::string& xml) {
    std::vector<std::vector<Cell>> rows;
    const auto tableEnd = xml.find("</table:table>");
    for (auto row = xml.find("<table:table-row"); row != std::string::npos && row < tableEnd;
         row = xml.find("<table:table-row", row + 1)) {
        const auto rowEnd = xml.find("</table:table-row>", row);
        std::vector<Cell> cells;
        for (auto cell = xml.find("<table:table-cell", row); cell != std::string::npos && cell < rowEnd;
             cell = xml.find("<table:table-cell", cell + 1)) {
            const auto tagEnd = xml.find('>', cell);
            const std::string tag = xml.substr(cell, tagEnd - cell + 1);
            if (tag.ends_with("/>")) break;
            Cell c{Attribute(tag, "office:value-type"), Attribute(tag, "office:date-value"),
                   Attribute(tag, "office:value"), Attribute(tag, "table:formula"), ""};
            const auto cellEnd = xml.find("</table:table-cell>", tagEnd);
            const auto p = xml.find("<text:p>", tagEnd);
            if (p != std::string::npos && p < cellEnd) {
                const auto start = p + std::string("<text:p>").size();
                c.text = Unescape(xml.substr(start, xml.find("</text:p>", start) - start));
            }
            cells.push_back(c);
        }
        if (!cells.empty()) rows.push_back(cells);
    }
    return rows;
}

class RealCalc : public ::testing::TestWithParam<const char*> {
protected:
    static void SetUpTestSuite() {
        soffice_ = FindSoffice();
        if (soffice_) work_ = new test::TempDir("calc-import-office");
    }
    static void TearDownTestSuite() {
        delete work_;
        work_ = nullptr;
    }
    static inline std::optional<fs::path> soffice_;
    static inline test::TempDir* work_ = nullptr;   // one profile for every row: rows run one at a time
};

// Each sample holds the same table as a server writes it (CR LF), in another encoding:
//   日時,温度,備考 / 2024/03/05 08:00:00,12.5,① / ...:01,-3,"a,b" / ...:02,0.25,=1+2
TEST_P(RealCalc, ReadsTheServersCsvCellByCell) {
    if (!soffice_) GTEST_SKIP() << "soffice is not on PATH (Debian package libreoffice-calc): the real import is not tried";
    const fs::path sample = test::TestData() / GetParam();
    const fs::path out = work_->path() / fs::path(GetParam()).stem();
    fs::create_directories(out);

    // The filter exactly as the program passes it when it starts Calc on this file.
    const std::vector<std::string> calc = CalcArguments(sample);
    ASSERT_EQ(calc.size(), 3u);
    const std::vector<std::string> args{"-env:UserInstallation=file://" + (work_->path() / "profile").string(),
                                        "--headless", "--norestore", calc[1], "--convert-to", "fods",
                                        "--outdir", out.string(), calc[2]};
    const auto started = std::chrono::steady_clock::now();
    const std::optional<int> status = RunSoffice(*soffice_, args, out / "soffice.log");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::cout << "[ conversion ] " << GetParam() << ": " << seconds << " s\n";
    RecordProperty("conversion_seconds", std::to_string(seconds));
    const std::string log = test::ReadBytes(out / "soffice.log");
    ASSERT_TRUE(status.has_value()) << "soffice did not end; its output:\n" << log;
    ASSERT_EQ(*status, 0) << log;
    const std::string xml = test::ReadBytes(out / (fs::path(GetParam()).stem().string() + ".fods"));
    ASSERT_FALSE(xml.empty()) << "no converted file; soffice said:\n" << log;

    const auto rows = ReadTable(xml);
    ASSERT_EQ(rows.size(), 4u) << xml;
    for (const auto& row : rows) ASSERT_EQ(row.size(), 3u) << xml;

    // The header, decoded (no byte-order mark left in the first cell).
    const char* const header[] = {"\xE6\x97\xA5\xE6\x99\x82", "\xE6\xB8\xA9\xE5\xBA\xA6", "\xE5\x82\x99\xE8\x80\x83"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rows[0][i].type, "string") << "header column " << i + 1;
        EXPECT_EQ(rows[0][i].text, header[i]) << "header column " << i + 1;
    }

    // Date-times are numbers with the second kept, not text.
    const char* const stamps[] = {"2024-03-05T08:00:00", "2024-03-05T08:00:01", "2024-03-05T08:00:02"};
    for (int r = 1; r <= 3; ++r) {
        EXPECT_EQ(rows[r][0].type, "date") << "row " << r + 1 << " reads as " << rows[r][0].text;
        EXPECT_EQ(rows[r][0].dateValue, stamps[r - 1]) << "row " << r + 1;
    }

    EXPECT_EQ(rows[1][1].type, "float");
    EXPECT_EQ(rows[1][1].value, "12.5");
    EXPECT_EQ(rows[2][1].type, "float");
    EXPECT_EQ(rows[2][1].value, "-3");
    EXPECT_EQ(rows[3][1].value, "0.25");

    EXPECT_EQ(rows[1][2].text, "\xE2\x91\xA0");   // ①, in code page 932 only
    EXPECT_EQ(rows[2][2].text, "a,b");              // the comma inside quotes is no separator
    EXPECT_EQ(rows[3][2].type, "string");           // =1+2 stays as the server wrote it
    EXPECT_EQ(rows[3][2].text, "=1+2");
    EXPECT_EQ(rows[3][2].formula, "");
}

INSTANTIATE_TEST_SUITE_P(Samples, RealCalc, ::testing::Values("utf8_bom.csv", "utf8_no_bom.csv", "shift_jis.csv"),
                         [](const auto& info) { return fs::path(info.param).stem().string(); });

}  // namespace
}  // namespace quenbry
