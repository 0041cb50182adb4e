// OpenWithExcel against stand-in launcher folders on PATH: a stand-in "soffice" records the
// program path it was started as and its arguments, one a line.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "platform/posix/CalcImport.h"
#include "workflow/OpenWithExcel.h"
#include "support/TempDir.h"

namespace quenbry {
namespace {

namespace fs = std::filesystem;

// Recorder is the recording script with mode 0755, NotExecutable the same script with mode 0644,
// and Link a symbolic link to the entry's target.
enum class Kind { Recorder, NotExecutable, Link };

// One file or link that is created below the test's temporary folder before OpenWithExcel runs.
struct Entry {
    const char* path;     // below the test's folder
    Kind kind;
    // A relative target such as "../office/program/soffice" resolves against the link's own
    // folder, not against the test's folder.
    const char* target = "";   // for a link, as the link holds it
};

// One launch scenario; in the rows below, expected is -1 wherever a program is started and 0
// wherever none is found.
struct LaunchCase {
    const char* name;
    std::vector<Entry> entries;
    std::string path;              // below PATH_ROOT: the folders put on PATH, ':'-separated
    std::int16_t expected;
    const char* startedAs = "";    // below the test's folder; "" when nothing may start
};

// The shell script writes $0 (the path it was executed under), then each argument on its own line,
// then END, into record. If a link is followed before starting, the record therefore shows the
// final file and not the link. The record path is single-quoted in the script, so it must contain
// no quote itself.
std::string Recorder(const fs::path& record) {
    return "#!/bin/sh\n{ printf '%s\\n' \"$0\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; printf 'END\\n'; } > '" +
           record.string() + "'\n";
}

// What the stand-in wrote, once it has written all of it; nothing after a few seconds.
std::optional<std::string> AwaitRecord(const fs::path& record) {
    // 200 polls, 50 ms apart, give up after about ten seconds.
    for (int i = 0; i < 200; ++i) {
        const std::string text = test::ReadBytes(record);
        // END is printed last, so a record without it is still being written and is read again.
        if (text.size() >= 4 && text.compare(text.size() - 4, 4, "END\n") == 0) return text;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

// Sets PATH for the guard's lifetime and sets the earlier value back on destruction; an unset PATH
// comes back as an empty one, not as unset.
class PathGuard {
public:
    explicit PathGuard(const std::string& value) : old_(std::getenv("PATH") ? std::getenv("PATH") : "") {
        setenv("PATH", value.c_str(), 1);
    }
    ~PathGuard() { setenv("PATH", old_.c_str(), 1); }

private:
    std::string old_;
};

class OpenWithExcelCase : public testing::TestWithParam<LaunchCase> {};

TEST_P(OpenWithExcelCase, StartsTheProgramOfTheFoundFolderOnTheWholePath) {
    const LaunchCase& c = GetParam();
    test::TempDir dir("open-with-excel");
    // Every recorder of a case writes to this one record, so its first line alone tells which of
    // them was started.
    const fs::path record = dir / "record";
    for (const Entry& e : c.entries) {
        const fs::path p = dir.path() / e.path;
        fs::create_directories(p.parent_path());
        if (e.kind == Kind::Link) {
            fs::create_symlink(e.target, p);
        } else {
            test::WriteBytes(p, Recorder(record));
            fs::permissions(p, e.kind == Kind::Recorder ? fs::perms(0755) : fs::perms(0644));
        }
    }
    std::string path;
    // Splits c.path at each ':' and puts the test folder in front of every piece; the <= bound
    // keeps an empty last piece. For example, "empty:bin" gives the pieces "empty" (0..5) and
    // "bin" (6..9), joined as "<dir>/empty:<dir>/bin".
    for (std::size_t begin = 0; begin <= c.path.size();) {
        std::size_t end = c.path.find(':', begin);
        if (end == std::string::npos) end = c.path.size();
        path += (path.empty() ? "" : ":") + (dir.path() / c.path.substr(begin, end - begin)).string();
        begin = end + 1;
    }
    // The folder name has a blank and the file name an apostrophe, so the CSV path must reach the
    // program as one unchanged argument.
    fs::create_directories(dir / "my results");
    const std::string csv = (dir / "my results" / "it's data 1.csv").string();

    std::int16_t result;
    {
        // The guard's scope ends right after the call, so PATH is set back before the checks; the
        // started program may still be writing, which is why the record is awaited.
        PathGuard guard(path);
        result = OpenWithExcel(Platform::Default(), csv);
    }

    EXPECT_EQ(result, c.expected);
    // startedAs is empty in every row that must start nothing; there, no recorder may have run, so
    // the record may not exist at all.
    if (*c.startedAs) {
        const auto text = AwaitRecord(record);
        ASSERT_TRUE(text) << "the stand-in never ran";
        // The import filter options and the pipe that the seconds helper talks to go before the
        // file; the options' content is test_calc_import's, the helper's work test_real_calc's.
        const std::string start = (dir.path() / c.startedAs).string() + "\n--calc\n" + CalcInfilterArgument(csv) +
                                  "\n--accept=pipe,name=quenbry-";
        const std::string end = ";urp;\n" + csv + "\nEND\n";
        EXPECT_TRUE(text->starts_with(start) && text->ends_with(end)) << *text;
        // What lies between the fixed head and tail is the rest of the pipe name after "quenbry-";
        // it may hold only lowercase hex digits and dashes.
        const std::string pipe = text->substr(start.size(), text->size() - start.size() - end.size());
        EXPECT_EQ(pipe.find_first_not_of("0123456789abcdef-"), std::string::npos) << pipe;
    } else {
        EXPECT_FALSE(fs::exists(record));
    }
}

// Each row's name becomes its test name. A link, or a chain of links, is followed to its end, and
// the program is started under that final path. A plain executable named libreoffice or localc
// counts for nothing. A soffice that is not executable, or a link to a missing file, gives 0 and
// starts nothing.
INSTANTIATE_TEST_SUITE_P(
    Launchers, OpenWithExcelCase,
    testing::Values(
        LaunchCase{"soffice_on_path_gets_the_path_with_blanks_as_one_argument",
                   {{"bin/soffice", Kind::Recorder}}, "bin", -1, "bin/soffice"},
        LaunchCase{"libreoffice_link_leads_to_the_program_folder",
                   {{"bin/libreoffice", Kind::Link, "../office/program/soffice"},
                    {"office/program/soffice", Kind::Recorder}},
                   "bin", -1, "office/program/soffice"},
        LaunchCase{"chain_of_links_is_followed_to_the_end",
                   {{"bin/soffice", Kind::Link, "../opt/soffice"},
                    {"opt/soffice", Kind::Link, "../office/program/soffice"},
                    {"office/program/soffice", Kind::Recorder}},
                   "bin", -1, "office/program/soffice"},
        LaunchCase{"later_path_folder_is_searched",
                   {{"empty/.keep", Kind::NotExecutable}, {"bin/localc", Kind::Link, "../office/soffice"},
                    {"office/soffice", Kind::Recorder}},
                   "empty:bin", -1, "office/soffice"},
        LaunchCase{"no_launcher_on_path_starts_nothing", {{"bin/.keep", Kind::NotExecutable}}, "bin", 0},
        LaunchCase{"launcher_not_executable_is_not_found", {{"bin/soffice", Kind::NotExecutable}}, "bin", 0},
        LaunchCase{"folder_without_an_executable_soffice_starts_nothing",
                   {{"bin/localc", Kind::Recorder}, {"bin/soffice", Kind::NotExecutable}}, "bin", 0},
        LaunchCase{"folder_without_soffice_starts_nothing", {{"bin/libreoffice", Kind::Recorder}}, "bin", 0},
        LaunchCase{"dangling_link_is_not_found", {{"bin/soffice", Kind::Link, "../gone/soffice"}}, "bin", 0}),
    [](const testing::TestParamInfo<LaunchCase>& info) { return std::string(info.param.name); });

// The spreadsheet program is started as rsh is: the operator's FTP login stays out of its
// environment, and no descriptor of the tool's lives on in it.
TEST(OpenWithExcel, SpreadsheetGetsNeitherTheFtpLoginNorTheToolsDescriptors) {
    test::TempDir dir("open-with-excel-env");
    fs::create_directories(dir / "bin");
    const fs::path record = dir / "record";
    // The script records its environment and the target of each of its open descriptors, and
    // writes END to the record only after that, so AwaitRecord returns once both other files are
    // complete.
    test::WriteBytes(dir / "bin" / "soffice",
                     "#!/bin/sh\n/usr/bin/env > '" + record.string() + ".env'\n"
                     "for f in /proc/$$/fd/*; do /usr/bin/readlink \"$f\"; done > '" + record.string() + ".fds'\n"
                     "printf 'END\\n' > '" + record.string() + "'\n");
    fs::permissions(dir / "bin" / "soffice", fs::perms(0755));
    // A descriptor without close-on-exec, as a library might leave one.
    const int toolFile = ::open((dir / "tool-descriptor").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(toolFile, 0);
    const std::string csv = (dir / "result.csv").string();
    std::int16_t result;
    {
        PathGuard path((dir / "bin").string());
        // These are set only around the call so no other test sees them; QUENBRY_VIEWER_KEPT shows
        // that the environment is filtered, not emptied.
        setenv("FTP_USER", "viewer-user-5c1e", 1);
        setenv("FTP_PASSWORD", "viewer-pass-5c1e", 1);
        setenv("QUENBRY_VIEWER_KEPT", "kept-5c1e", 1);
        // toolFile is still open during this call; it is closed only after the call returns.
        result = OpenWithExcel(Platform::Default(), csv);
        unsetenv("FTP_USER");
        unsetenv("FTP_PASSWORD");
        unsetenv("QUENBRY_VIEWER_KEPT");
    }
    ::close(toolFile);
    EXPECT_EQ(result, -1);
    ASSERT_TRUE(AwaitRecord(record)) << "the stand-in never ran";
    const std::string env = test::ReadBytes(record.string() + ".env");
    // The values are looked for, not the variable names, so they would be caught under any name.
    EXPECT_EQ(env.find("viewer-user-5c1e"), std::string::npos) << env;
    EXPECT_EQ(env.find("viewer-pass-5c1e"), std::string::npos) << env;
    EXPECT_NE(env.find("QUENBRY_VIEWER_KEPT=kept-5c1e"), std::string::npos) << env;
    const std::string fds = test::ReadBytes(record.string() + ".fds");
    // readlink of a /proc descriptor prints the path of the open file, so the file's name shows up
    // if the descriptor was inherited.
    EXPECT_EQ(fds.find("tool-descriptor"), std::string::npos) << fds;
}

}  // namespace
}  // namespace quenbry
