// The [SSH_CONFIG] section as the loader reads it, in a working folder that holds the key.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "settings/FTPMain.h"
#include "support/TempDir.h"

namespace quenbry {
namespace {

namespace fs = std::filesystem;

// A settings file that loads in FTP mode, then the SSH lines of a row.
std::string Ini(const std::string& ssh, const std::string& ftpLogin = "FTP_USER=op\r\nFTP_PASSWORD=pw\r\n") {
    return "[FTP_CONFIG]\r\nFTP_SERVER=127.0.0.1\r\n" + ftpLogin +
           "FTP_DIRECTORY=/data\r\n[RSH_CONFIG]\r\nRSH_COMMAND=/srv/extract\r\n"
           "[SAVE_DIRECTORY]\r\nSAVE_PATH=/tmp\r\nSAVE_FILE=r.csv\r\n[LOG_DATA]\r\nLOG_PATH=/tmp\r\nLOG_FLG=0\r\n" +
           (ssh.empty() ? std::string() : "[SSH_CONFIG]\r\n" + ssh);
}

const std::string kFull = "SSH_ENABLE=1\r\nSSH_PORT=2222\r\nSSH_USER=quenbry\r\nSSH_KEY=keys/id_ed25519\r\n"
                          "SSH_KNOWN_HOSTS=known_hosts\r\n";
const std::string kNoPort = "SSH_ENABLE=1\r\nSSH_USER=quenbry\r\nSSH_KEY=keys/id_ed25519\r\nSSH_KNOWN_HOSTS=kh\r\n";

struct SshRow {
    const char* name;
    std::string ini;
    std::int16_t result;
    bool enabled = false;
    std::int32_t port = 22;
};

void PrintTo(const SshRow& r, std::ostream* os) { *os << r.name; }

class SshSettingsRows : public ::testing::TestWithParam<SshRow> {};

TEST_P(SshSettingsRows, LoadOrFail) {
    const SshRow& row = GetParam();
    test::TempDir dir("ssh-settings");
    fs::create_directories(dir / "keys");
    test::WriteBytes(dir / "keys/id_ed25519", "-----BEGIN OPENSSH PRIVATE KEY-----\n");
    fs::create_directories(dir / "keys/folder");
    test::WriteBytes(dir / "Quenbry.ini", row.ini);
    test::ScopedWorkingDir cwd(dir.path());
    IniSettingsRecord record;
    EXPECT_EQ(LoadIniSettings(record, "Quenbry.ini"), row.result);
    if (row.result == 0) {
        EXPECT_EQ(record.SSH.enabled, row.enabled);
        EXPECT_EQ(record.SSH.port, row.port);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, SshSettingsRows, ::testing::Values(
    SshRow{"NoSectionIsFtpMode", Ini(""), 0},
    SshRow{"EnableZeroIsFtpMode", Ini("SSH_ENABLE=0\r\nSSH_USER=\r\n"), 0},
    SshRow{"EnableEmptyIsFtpMode", Ini("SSH_ENABLE=\r\n"), 0},
    SshRow{"FullSectionIsSshMode", Ini(kFull), 0, true, 2222},
    SshRow{"PortAbsentIs22", Ini(kNoPort), 0, true, 22},
    SshRow{"PortEmptyIs22", Ini(kNoPort + "SSH_PORT=\r\n"), 0, true, 22},
    SshRow{"PortHighestIsTaken", Ini(kNoPort + "SSH_PORT=65535\r\n"), 0, true, 65535},
    SshRow{"FtpLoginMayBeEmptyInSshMode", Ini(kFull, "FTP_USER=\r\nFTP_PASSWORD=\r\n"), 0, true, 2222},
    SshRow{"FtpLoginStillNeededInFtpMode", Ini("SSH_ENABLE=0\r\n", "FTP_USER=\r\nFTP_PASSWORD=\r\n"), -2},
    SshRow{"EnableTwoFails", Ini("SSH_ENABLE=2\r\n"), -2},
    SshRow{"EnableWordFails", Ini("SSH_ENABLE=yes\r\n"), -2},
    SshRow{"PortZeroFails", Ini(kNoPort + "SSH_PORT=0\r\n"), -2},
    SshRow{"PortAbove16BitsFails", Ini(kNoPort + "SSH_PORT=65536\r\n"), -2},
    SshRow{"PortNegativeFails", Ini(kNoPort + "SSH_PORT=-22\r\n"), -2},
    SshRow{"PortWithTrailingLettersFails", Ini(kNoPort + "SSH_PORT=22x\r\n"), -2},
    SshRow{"UserMissingFails", Ini("SSH_ENABLE=1\r\nSSH_KEY=keys/id_ed25519\r\nSSH_KNOWN_HOSTS=kh\r\n"), -2},
    SshRow{"KnownHostsMissingFails", Ini("SSH_ENABLE=1\r\nSSH_USER=q\r\nSSH_KEY=keys/id_ed25519\r\n"), -2},
    SshRow{"KeyMissingFails", Ini("SSH_ENABLE=1\r\nSSH_USER=q\r\nSSH_KNOWN_HOSTS=kh\r\n"), -2},
    SshRow{"KeyFileAbsentFails", Ini("SSH_ENABLE=1\r\nSSH_USER=q\r\nSSH_KEY=keys/none\r\nSSH_KNOWN_HOSTS=kh\r\n"), -2},
    SshRow{"KeyThatIsAFolderFails",
           Ini("SSH_ENABLE=1\r\nSSH_USER=q\r\nSSH_KEY=keys/folder\r\nSSH_KNOWN_HOSTS=kh\r\n"), -2}),
    [](const ::testing::TestParamInfo<SshRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quenbry
