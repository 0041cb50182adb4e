// The rsh command line and its words, built from the settings' server bytes.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server_exchange/RemoteProcessing.h"
#include "settings/FTPMain.h"

namespace quenbry {
namespace {

// Builds a setting whose server bytes are its text unchanged, which holds for plain ASCII; rows
// with other server bytes build their IniValue directly.
IniValue Value(const std::string& text) { return IniValue{text, ServerBytes(text)}; }

// One row: the four settings that go into the line, the line BuildRshCommandLine must give, and
// the words SplitCommandWords must make of that line.
struct CommandLineCase {
    const char* name;
    IniValue server;
    IniValue rshCommand;
    IniValue saveFile;
    IniValue ftpDirectory;
    std::string line;
    std::vector<std::string> words;
};

// gtest prints a failing parameter through this, so a row shows by its name and not as raw struct
// bytes.
void PrintTo(const CommandLineCase& c, std::ostream* os) { *os << c.name; }

// "データ表.csv" in Shift_JIS: 表 ends in 0x5C, the byte of a backslash.
const std::string SjisSaveFile = "\x83\x66\x81\x5B\x83\x5E\x95\x5C.csv";

// Each expected line joins "rsh", server, "-l root", command, save file, directory and
// "Quenbry.dat" with one blank each, even when a piece is empty. So the empty row gives two blanks
// after "rsh" and four before "Quenbry.dat", while its words drop the empty pieces.
const CommandLineCase CommandLineCases[] = {
    {"PiecesInOrderWithTheRequestFileLast", Value("dataserver"), Value("/usr/local/bin/extract"),
     Value("result.csv"), Value("/srv/quenbry"),
     "rsh dataserver -l root /usr/local/bin/extract result.csv /srv/quenbry Quenbry.dat",
     {"rsh", "dataserver", "-l", "root", "/usr/local/bin/extract", "result.csv", "/srv/quenbry", "Quenbry.dat"}},
    {"CommandKeepsItsOwnWordsBeforeTheArguments", Value("10.0.0.5"), Value("extract -v --day"),
     Value("r.csv"), Value("/srv"),
     "rsh 10.0.0.5 -l root extract -v --day r.csv /srv Quenbry.dat",
     {"rsh", "10.0.0.5", "-l", "root", "extract", "-v", "--day", "r.csv", "/srv", "Quenbry.dat"}},
    {"DirectoryOfTwoWordsGivesTwoWords", Value("h"), Value("x"), Value("r.csv"), Value("/srv/data set"),
     "rsh h -l root x r.csv /srv/data set Quenbry.dat",
     {"rsh", "h", "-l", "root", "x", "r.csv", "/srv/data", "set", "Quenbry.dat"}},
    {"RunsOfBlanksAndTabsSplitOnceAndStayInTheLine", Value("h"), Value(" x \t -v  "), Value("r.csv"),
     Value("\t/srv"),
     "rsh h -l root  x \t -v   r.csv \t/srv Quenbry.dat",
     {"rsh", "h", "-l", "root", "x", "-v", "r.csv", "/srv", "Quenbry.dat"}},
    {"ShellCharactersStayPlainText", Value("h"), Value("x;rm"), Value("a|b$(c)*.csv"), Value("'~'"),
     "rsh h -l root x;rm a|b$(c)*.csv '~' Quenbry.dat",
     {"rsh", "h", "-l", "root", "x;rm", "a|b$(c)*.csv", "'~'", "Quenbry.dat"}},
    {"ServerBytesGoOutNotTheText", Value("h"), Value("x"), IniValue{"データ表.csv", ServerBytes(SjisSaveFile)},
     IniValue{"/srv/データ", ServerBytes("/srv/\x83\x66\x81\x5B\x83\x5E")},
     "rsh h -l root x " + SjisSaveFile + " /srv/\x83\x66\x81\x5B\x83\x5E Quenbry.dat",
     {"rsh", "h", "-l", "root", "x", SjisSaveFile, "/srv/\x83\x66\x81\x5B\x83\x5E", "Quenbry.dat"}},
    {"EmptySettingsLeaveNoEmptyWords", Value(""), Value(""), Value(""), Value(""),
     "rsh  -l root    Quenbry.dat",
     {"rsh", "-l", "root", "Quenbry.dat"}},
};

// Runs the test below once per row of CommandLineCases.
class RshCommandLine : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(RshCommandLine, IsBuiltAndSplitAsTheSettingsStand) {
    const CommandLineCase& c = GetParam();
    IniSettingsRecord settings;
    settings.FTP_SERVER = c.server;
    settings.RSH_COMMAND = c.rshCommand;
    settings.SAVE_FILE = c.saveFile;
    settings.FTP_DIRECTORY = c.ftpDirectory;
    // The login gets values with a known prefix, so the check on "login-" below would catch either
    // of them in the line.
    settings.FTP_USER = Value("login-user-5c1e");
    settings.FTP_PASSWORD = Value("login-pass-5c1e");

    // Tabs and blanks inside a setting are kept in the line, so the line compares byte for byte
    // with the expected text.
    const std::string line = BuildRshCommandLine(settings);
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(SplitCommandWords(line), c.words);
    EXPECT_EQ(line.find("login-"), std::string::npos) << "the FTP login must stay off the command line";
    // What the platform starts: the rsh client with the words after it, as bytes.
    std::vector<ServerBytes> arguments;
    // The expected arguments are the expected words after the first, as bytes, so RshArguments
    // must agree with the split line minus the program.
    for (std::size_t k = 1; k < c.words.size(); ++k) arguments.emplace_back(c.words[k]);
    // The first word must be the program the platform starts.
    EXPECT_EQ(c.words.front(), RshProgram);
    EXPECT_EQ(RshArguments(settings), arguments);
}

// Each row's name becomes its test name, so names must be unique and valid gtest identifiers.
INSTANTIATE_TEST_SUITE_P(Settings, RshCommandLine, ::testing::ValuesIn(CommandLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Agrees with the empty-settings row: only blanks and tabs give no words at all, not one empty
// word.
TEST(SplitCommandWords, BlankOnlyOrEmptyTextHasNoWords) {
    EXPECT_TRUE(SplitCommandWords("").empty());
    EXPECT_TRUE(SplitCommandWords(" \t  ").empty());
}

}  // namespace
}  // namespace quenbry
