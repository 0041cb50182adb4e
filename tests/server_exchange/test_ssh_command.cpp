// The SSH run's remote command line and the fingerprint's printing, built in the core.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "server_exchange/SshExchange.h"

namespace quenbry {
namespace {

// The same string serves as text and as server bytes, which the ASCII and raw-byte rows below rely
// on.
IniValue Value(const std::string& text) { return IniValue{text, ServerBytes(text)}; }

struct CommandRow {
    const char* name;
    std::string rshCommand;
    std::string saveFile;
    std::string folder;
    std::string line;
};

void PrintTo(const CommandRow& r, std::ostream* os) { *os << r.name; }

class SshCommandRows : public ::testing::TestWithParam<CommandRow> {};

TEST_P(SshCommandRows, EachWordQuotedForTheRemoteShell) {
    const CommandRow& row = GetParam();
    // Only the three fields the command line is built from are set.
    IniSettingsRecord s;
    s.RSH_COMMAND = Value(row.rshCommand);
    s.SAVE_FILE = Value(row.saveFile);
    s.FTP_DIRECTORY = Value(row.folder);
    EXPECT_EQ(SshCommandLine(s), row.line);
}

// Rows show the rule. Every word is wrapped in single quotes. The command is split at runs of
// blanks and tabs, followed by the save file, the folder and Quenbry.dat. A quote inside a word
// becomes quote, backslash, quote, quote, so the remote shell joins it back. Bytes are passed
// through unchanged.
INSTANTIATE_TEST_SUITE_P(Rows, SshCommandRows, ::testing::Values(
    CommandRow{"WordsInTheRshOrderWithoutRshAndItsLogin", "/usr/local/bin/extract", "result.csv", "/srv/q",
               "'/usr/local/bin/extract' 'result.csv' '/srv/q' 'Quenbry.dat'"},
    CommandRow{"CommandKeepsItsOwnWords", "python3  extract.py\t-v", "r.csv", "/srv",
               "'python3' 'extract.py' '-v' 'r.csv' '/srv' 'Quenbry.dat'"},
    CommandRow{"FolderWithABlankStaysOneWord", "x", "r.csv", "/srv/data set", "'x' 'r.csv' '/srv/data set' 'Quenbry.dat'"},
    CommandRow{"QuoteInsideIsClosedEscapedAndReopened", "x", "it's.csv", "/srv", "'x' 'it'\\''s.csv' '/srv' 'Quenbry.dat'"},
    CommandRow{"ShellCharactersStayLiteral", "x", "$(reboot);`id`.csv", "/srv/*",
               "'x' '$(reboot);`id`.csv' '/srv/*' 'Quenbry.dat'"},
    CommandRow{"ShiftJisBytesPassUnchanged", "x", "\x83\x66\x81\x5B\x95\x5C.csv", "/srv",
               "'x' '\x83\x66\x81\x5B\x95\x5C.csv' '/srv' 'Quenbry.dat'"}),
    [](const ::testing::TestParamInfo<CommandRow>& info) { return std::string(info.param.name); });

// Base64 with its trailing padding dropped: one byte gives two characters, two bytes give three
// and three give four, as the rows show.
TEST(UnpaddedBase64, PrintsLikeOpenSsh) {
    EXPECT_EQ(UnpaddedBase64(""), "");
    EXPECT_EQ(UnpaddedBase64("f"), "Zg");
    EXPECT_EQ(UnpaddedBase64("fo"), "Zm8");
    EXPECT_EQ(UnpaddedBase64("foo"), "Zm9v");
    EXPECT_EQ(UnpaddedBase64(std::string("\xff\xfe\x00\x01", 4)), "//4AAQ");
}

// Port 22 prints the bare host; any other port prints it as [host]:port.
TEST(HostKeyMessages, NameTheHostItsPortAndTheFingerprint) {
    const std::string fp = "SHA256:abc";
    EXPECT_NE(NewHostMessage("10.0.0.5", 22, fp).find("サーバ 10.0.0.5 のホスト鍵"), std::string::npos);
    EXPECT_NE(NewHostMessage("10.0.0.5", 2222, fp).find("サーバ [10.0.0.5]:2222 のホスト鍵"), std::string::npos);
    EXPECT_NE(NewHostMessage("h", 22, fp).find(fp), std::string::npos);
    EXPECT_NE(ChangedHostMessage("h", 22, fp).find(fp), std::string::npos);
    EXPECT_NE(ChangedHostMessage("h", 22, fp).find("異なります"), std::string::npos);
}

}  // namespace
}  // namespace quenbry
