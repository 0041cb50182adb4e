// The Windows installer (dist/quenbry-csv-<version>-setup.exe) under Wine, in a prefix of its own (a
// copy of the shared one, QUENBRY_WINE_TEMPLATE) so that installing and uninstalling touch no other
// test's Wine: the silent install, what it leaves (files, the uninstall entry, the shortcut), the
// user's own working folder made with the sample settings at the first start from the Start menu,
// the installed program started from its shortcut, both uninstallers, which must leave the
// operator's files only, and the refusal to replace or remove a program that is running.
//
// Needs (bash scripts/test-windows.sh exports the first three; bash scripts/build-installer.sh
// makes the installer):
//   QUENBRY_WINDOWS_BUILD_DIR, QUENBRY_WINEPREFIX   set: the Windows tests are being run
//   QUENBRY_WINE_LOCPATH                            its private locale, copied to save localedef
//   QUENBRY_INSTALLER                               the setup.exe; default dist/ of the source tree
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <iconv.h>
#include <map>
#include <pwd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "settings/FTPMain.h"
#include "support/TempDir.h"
#include "windows/WineRun.h"

namespace quenbry {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;
using test::wine::Env;
using Result = test::wine::Ran;

const std::string ProductName = "毎秒データCSVファイル化機能";
const std::string InstallDirWin = "C:\\QuenbryTest";
const std::string UninstallKey = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\quenbry-csv";
// Wine's user is the Linux one.
std::string UserName() {
    const passwd* user = ::getpwuid(::getuid());
    return user != nullptr ? user->pw_name : "root";
}
// The user's own working folder, made at the first start from the Start menu.
const std::string WorkDirWin = "C:\\users\\" + UserName() + "\\Documents\\Quenbry";
// Where the installer used to put a working folder shared by every user of the PC.
const std::string PublicWorkDirWin = "C:\\users\\Public\\Documents\\Quenbry";
const std::string ButtonText = "CSVファイル作成";
// What the window shows when the settings were read and the request file written, and only the
// upload failed (nothing listens on the data server's port).
const std::string UploadFailed = "サーバ設定ファイルアップロード失敗";

std::string Convert(const std::string& bytes, const char* from) {
    iconv_t cd = iconv_open("UTF-8", from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return "<iconv_open failed>";
    std::string out(bytes.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char* to = out.data();
    size_t toLeft = out.size();
    const size_t done = iconv(cd, &in, &inLeft, &to, &toLeft);
    iconv_close(cd);
    if (done == static_cast<size_t>(-1)) return "<not " + std::string(from) + ">";
    out.resize(out.size() - toLeft);
    return out;
}

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Runs argv with standard input at its end and the given extra environment; standard output and
// error together.
Result Run(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env = {}) {
    return test::wine::Run(argv, {.mergeErr = true, .env = env});
}

std::optional<fs::path> FindInstaller() {
    const std::string given = Env("QUENBRY_INSTALLER");
    const fs::path path = !given.empty() ? fs::path(given)
                                         : fs::path(QUENBRY_SOURCE) / "dist" / ("quenbry-csv-" QUENBRY_VERSION "-setup.exe");
    if (fs::is_regular_file(path)) return path;
    return std::nullopt;
}

// A private Wine of its own (scripts/wine-env.sh) in a temporary folder.
class Wine {
public:
    Wine() : dir_("quenbry-installer-wine") {
        const std::string locpath = Env("QUENBRY_WINE_LOCPATH");
        std::error_code ec;
        if (!locpath.empty()) fs::copy(locpath, dir_ / "locale", fs::copy_options::recursive, ec);
    }
    // COMMAND in this Wine: a fresh prefix on the first call; its wineserver ends with each call.
    Result Sh(const std::string& script, const std::vector<std::pair<std::string, std::string>>& env = {}) const {
        return Run({"bash", std::string(QUENBRY_SOURCE) + "/scripts/wine-env.sh", "run", dir_.path().string(), "--", "bash",
                    "-c", script},
                   env);
    }
    fs::path driveC() const { return dir_ / "prefix" / "drive_c"; }
    // C:\a\b -> the Linux path; Wine's folders are found in any case.
    fs::path Linux(const std::string& windowsPath) const {
        fs::path path = driveC();
        std::stringstream parts(windowsPath.substr(3));
        for (std::string part; std::getline(parts, part, '\\');) {
            fs::path next = path / part;
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator(path, ec)) {
                if (Lower(entry.path().filename().string()) == Lower(part)) next = entry.path();
            }
            path = next;
        }
        return path;
    }
    fs::path shortcut() const {
        return driveC() / "ProgramData/Microsoft/Windows/Start Menu/Programs" / (ProductName + ".lnk");
    }
    fs::path workDir() const { return Linux(WorkDirWin); }
    // Every file of drive C:, relative to it.
    std::set<std::string> Files() const {
        std::set<std::string> files;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(driveC(), ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (it->is_regular_file(ec)) files.insert(fs::relative(it->path(), driveC()).string());
        }
        return files;
    }

private:
    TempDir dir_;
};

Result Install(const Wine& wine, const fs::path& setup) {
    return wine.Sh("wine \"$SETUP\" /S \"/D=" + InstallDirWin + "\"", {{"SETUP", setup.string()}});
}

// What the Start menu does: the shortcut, started as Explorer starts it, and waited for. No display:
// the program itself cannot open its window and ends; what its start made stays.
Result StartFromTheMenu(const Wine& wine) {
    return wine.Sh("wine start /wait /unix \"$LINK\"; wineserver -w", {{"LINK", wine.shortcut().string()}});
}

// The parts of a shell link (MS-SHLLINK) that say what starts and where.
struct Shortcut {
    std::string target;
    std::string name;
    std::string workingDir;
};

std::optional<Shortcut> ReadShortcut(const std::string& b) {
    const auto u16 = [&b](size_t at) { return at + 2 <= b.size() ? size_t(uint8_t(b[at])) | size_t(uint8_t(b[at + 1])) << 8 : 0; };
    const auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    if (b.size() < 0x4C || u32(0) != 0x4C) return std::nullopt;
    const size_t flags = u32(0x14);
    size_t at = 0x4C;
    if (flags & 0x01) at += 2 + u16(at);   // HasLinkTargetIDList
    Shortcut link;
    if (flags & 0x02) {                     // HasLinkInfo: LocalBasePath
        const size_t info = at;
        const size_t base = info + u32(info + 0x10);
        if (base < b.size()) link.target = std::string(b.c_str() + base);
        at += u32(info);
    }
    if (!(flags & 0x80)) return std::nullopt;   // IsUnicode: Wine and Windows write UTF-16
    // StringData in its fixed order; each a count of UTF-16 units, then the units.
    for (size_t bit : {0x04u, 0x08u, 0x10u, 0x20u, 0x40u}) {
        if (!(flags & bit)) continue;
        const size_t units = u16(at);
        if (at + 2 + units * 2 > b.size()) return std::nullopt;
        std::string text = Convert(b.substr(at + 2, units * 2), "UTF-16LE");
        // Wine counts the terminating NUL too; Windows does not.
        while (!text.empty() && text.back() == '\0') text.pop_back();
        if (bit == 0x04) link.name = text;
        if (bit == 0x10) link.workingDir = text;
        at += 2 + units * 2;
    }
    return link;
}

// The sample with the ";" before each key taken away: what the operator makes of it.
std::string Uncommented(const std::string& sample, const std::string& server, int port) {
    std::string out;
    std::stringstream lines(sample);
    for (std::string line; std::getline(lines, line);) {
        if (line.size() > 1 && line[0] == ';' && line.find('=') != std::string::npos && line[1] != ' ') line.erase(0, 1);
        if (line.rfind("FTP_SERVER=", 0) == 0) line = "FTP_SERVER=" + server + "\r";
        if (line.rfind("FTP_PORT=", 0) == 0) line = "FTP_PORT=" + std::to_string(port) + "\r";
        if (line.rfind("FTP_PASSWORD=", 0) == 0) line = "FTP_PASSWORD=secret\r";
        out += line + "\n";
    }
    return out;
}

// A local port that nothing listens on: taken from the system, then let go.
int ClosedPort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        port = ntohs(addr.sin_port);
    }
    if (s >= 0) ::close(s);
    return port;
}

bool WindowsTestsRun() { return test::wine::SkipReason().empty(); }

// One silent install in a fresh prefix, shared by the checks of what it leaves.
class InstalledSetup : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!WindowsTestsRun() || !FindInstaller()) return;
        wine_ = new Wine;
        installed_ = new Result(Install(*wine_, *FindInstaller()));
        folderBeforeFirstStart_ = fs::exists(wine_->workDir());
        started_ = new Result(StartFromTheMenu(*wine_));
    }
    static void TearDownTestSuite() {
        delete installed_;
        installed_ = nullptr;
        delete started_;
        started_ = nullptr;
        delete wine_;
        wine_ = nullptr;
    }
    void SetUp() override {
        if (!WindowsTestsRun()) GTEST_SKIP() << test::wine::SkipReason();
        if (!FindInstaller()) GTEST_SKIP() << "no installer: bash scripts/build-installer.sh makes it";
        ASSERT_EQ(installed_->exitCode, 0) << installed_->out;
    }
    static Wine* wine_;
    static Result* installed_;
    static Result* started_;             // the first start from the Start menu
    static bool folderBeforeFirstStart_;
};
Wine* InstalledSetup::wine_ = nullptr;
Result* InstalledSetup::installed_ = nullptr;
Result* InstalledSetup::started_ = nullptr;
bool InstalledSetup::folderBeforeFirstStart_ = false;

TEST_F(InstalledSetup, PutsThePrograms) {
    const struct {
        const char* row;
        std::string windowsPath;
    } rows[] = {
        {"the program", InstallDirWin + "\\quenbry-csv.exe"},
        {"the rsh client beside it", InstallDirWin + "\\rsh.exe"},
        {"what the Start menu starts", InstallDirWin + "\\quenbry-start.exe"},
        {"the uninstaller", InstallDirWin + "\\uninstall.exe"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        EXPECT_TRUE(fs::is_regular_file(wine_->Linux(row.windowsPath))) << row.windowsPath;
    }
}

// The settings hold the FTP password and the command rsh runs on the data server: each user has
// a folder of their own in their profile, none is shared by the PC's users.
TEST_F(InstalledSetup, FirstStartFromTheMenuMakesTheUsersOwnFolder) {
    EXPECT_FALSE(folderBeforeFirstStart_) << "the installer, run by an administrator, made a user's folder";
    EXPECT_EQ(started_->exitCode, 0) << started_->out;
    EXPECT_TRUE(fs::is_regular_file(wine_->workDir() / "Quenbry.ini")) << WorkDirWin;
    for (const char* folder : {"csv", "log"}) {
        EXPECT_TRUE(fs::is_directory(wine_->workDir() / folder)) << "the sample's " << folder << " folder";
    }
    EXPECT_FALSE(fs::exists(wine_->Linux(PublicWorkDirWin))) << "a folder every user of the PC may read";
}

TEST_F(InstalledSetup, RegistersTheUninstallEntryInJapanese) {
    const Result query = wine_->Sh("wine reg query '" + UninstallKey + "' /reg:64");
    ASSERT_EQ(query.exitCode, 0) << query.out;
    // reg writes in the console's code page: 932 in this Wine.
    const std::string text = Convert(query.out, "CP932");
    const struct {
        const char* row;
        std::string line;
    } rows[] = {
        {"the Japanese name, intact", "DisplayName    REG_SZ    " + ProductName},
        {"the project's version", "DisplayVersion    REG_SZ    " QUENBRY_VERSION},
        {"the publisher", "Publisher    REG_SZ    Quenbry"},
        {"the folder chosen with /D", "InstallLocation    REG_SZ    " + InstallDirWin},
        {"the uninstaller, quoted", "UninstallString    REG_SZ    \"" + InstallDirWin + "\\uninstall.exe\""},
        {"its silent form", "QuietUninstallString    REG_SZ    \"" + InstallDirWin + "\\uninstall.exe\" /S"},
        {"the program's icon", "DisplayIcon    REG_SZ    " + InstallDirWin + "\\quenbry-csv.exe,0"},
        {"no modify button", "NoModify    REG_DWORD    0x1"},
        {"no repair button", "NoRepair    REG_DWORD    0x1"},
        {"a size", "EstimatedSize    REG_DWORD    0x"},
    };
    for (const auto& row : rows) {
        EXPECT_NE(text.find(row.line), std::string::npos) << row.row << ": " << row.line << "\nin:\n" << text;
    }
}

// The shortcut is the same for every user; what it starts finds the user's own folder.
TEST_F(InstalledSetup, ShortcutStartsTheUsersOwnFolderFirst) {
    const std::optional<Shortcut> link = ReadShortcut(ReadBytes(wine_->shortcut()));
    ASSERT_TRUE(link.has_value()) << "no readable shortcut at " << wine_->shortcut();
    EXPECT_EQ(Lower(link->target), Lower(InstallDirWin + "\\quenbry-start.exe"));
    EXPECT_EQ(link->name, ProductName);
}

TEST_F(InstalledSetup, SampleSettingsAreCommentedAndReadOnceFilledIn) {
    const std::string sample = ReadBytes(wine_->workDir() / "Quenbry.ini");
    EXPECT_EQ(sample, ReadBytes(fs::path(QUENBRY_SOURCE) / "packaging/windows/Quenbry.ini.sample"));
    EXPECT_EQ(sample.rfind("\xEF\xBB\xBF", 0), 0u) << "UTF-8 with a byte-order mark";
    for (size_t at = sample.find('\n'); at != std::string::npos; at = sample.find('\n', at + 1)) {
        ASSERT_TRUE(at > 0 && sample[at - 1] == '\r') << "a line without CR LF at byte " << at;
    }

    TempDir dir("quenbry-installer-ini");
    WriteBytes(dir / "as-installed.ini", sample);
    IniSettingsRecord untouched;
    EXPECT_NE(LoadIniSettings(untouched, dir / "as-installed.ini"), 0) << "every entry is commented out";

    WriteBytes(dir / "filled-in.ini", Uncommented(sample, "192.0.2.10", 21));
    IniSettingsRecord filled;
    ASSERT_EQ(LoadIniSettings(filled, dir / "filled-in.ini"), 0);
    EXPECT_EQ(filled.SAVE_PATH.text, ".\\csv");
    EXPECT_EQ(filled.SAVE_FILE.text, "quenbry.csv");
    EXPECT_EQ(filled.RSH_COMMAND.text, "/usr/local/bin/quenbry-extract");
}

// The installed program started through its shortcut on a virtual display: a click on the button
// gets past the settings (the request file appears in the operator's folder) to the upload, which
// finds nothing listening.
TEST_F(InstalledSetup, ProgramStartedFromTheShortcutReadsTheOperatorsSettings) {
    if (std::string(QUENBRY_WINDOW_DRIVER).empty()) GTEST_SKIP() << "no mingw-w64 compiler for the window driver";
    const fs::path workDir = wine_->workDir();
    const std::string kept = ReadBytes(workDir / "Quenbry.ini");
    WriteBytes(workDir / "Quenbry.ini", Uncommented(kept, "127.0.0.1", ClosedPort()));
    fs::remove(workDir / "Quenbry.dat");

    const Result run = wine_->Sh(R"sh(
        Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$XDIR/display" 2>"$XDIR/xvfb.log" &
        xvfb=$!
        trap 'kill $xvfb 2>/dev/null' EXIT
        for _ in $(seq 300); do [ -s "$XDIR/display" ] && break; sleep 0.1; done
        export DISPLAY=":$(cat "$XDIR/display")"
        wine start /unix "$LINK" || { echo "start failed"; exit 1; }
        wine "$DRIVER" click "$TITLE" "$BUTTON" || { echo "no window or no button"; exit 1; }
        wine "$DRIVER" wait-text "$TITLE" "$STATUS"; status=$?
        wine "$DRIVER" close "$TITLE"
        wineserver -w
        exit $status)sh",
                                 {{"XDIR", workDir.parent_path().string()},
                                  {"LINK", wine_->shortcut().string()},
                                  {"DRIVER", QUENBRY_WINDOW_DRIVER},
                                  {"TITLE", ProductName},
                                  {"BUTTON", ButtonText},
                                  {"STATUS", UploadFailed}});
    EXPECT_EQ(run.exitCode, 0) << "the window's texts:\n" << run.out;
    EXPECT_TRUE(fs::is_regular_file(workDir / "Quenbry.dat")) << "no request file in the shortcut's working folder";
    fs::remove(workDir.parent_path() / "display");
    fs::remove(workDir.parent_path() / "xvfb.log");
    WriteBytes(workDir / "Quenbry.ini", kept);
}

// Install, the operator's own settings and a CSV, a reinstall over them, then an uninstaller;
// rows run in order in one prefix, each after the previous row's uninstall.
TEST(InstallerUninstall, RemovesTheProgramAndKeepsOnlyTheOperatorsFiles) {
    if (!WindowsTestsRun()) GTEST_SKIP() << test::wine::SkipReason();
    const std::optional<fs::path> setup = FindInstaller();
    if (!setup) GTEST_SKIP() << "no installer: bash scripts/build-installer.sh makes it";

    Wine wine;
    ASSERT_EQ(wine.Sh("true").exitCode, 0);
    const std::set<std::string> before = wine.Files();
    const std::string operatorsIni = "\xEF\xBB\xBF[FTP_CONFIG]\r\nFTP_SERVER=operator's own\r\n";
    const std::string work = "users/" + UserName() + "/Documents/Quenbry/";
    const std::string operatorsFiles[] = {work + "Quenbry.ini", work + "csv/quenbry.csv"};

    const struct {
        const char* row;
        std::string uninstall;
        std::set<std::string> stays;   // beside the operator's files
    } rows[] = {
        // _?= runs the uninstaller in place and waits for it; in place it cannot delete itself.
        {"the synchronous form leaves only itself", "wine '" + InstallDirWin + "\\uninstall.exe' /S '_?=" + InstallDirWin + "'",
         {"QuenbryTest/uninstall.exe"}},
        // The normal form copies itself to Temp and returns; wineserver -w waits for the copy, and
        // the restart (wineboot -r) removes the copy as a Windows restart does.
        {"the normal uninstaller removes itself too",
         "wine '" + InstallDirWin + "\\uninstall.exe' /S && wineserver -w && wineboot -r && wineserver -w", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        const Result first = Install(wine, *setup);
        ASSERT_EQ(first.exitCode, 0) << first.out;
        ASSERT_EQ(StartFromTheMenu(wine).exitCode, 0);
        ASSERT_TRUE(fs::is_regular_file(wine.workDir() / "Quenbry.ini")) << "no folder made at the first start";
        WriteBytes(wine.workDir() / "Quenbry.ini", operatorsIni);
        WriteBytes(wine.workDir() / "csv" / "quenbry.csv", "日時,CH101\r\n");
        const Result again = Install(wine, *setup);
        ASSERT_EQ(again.exitCode, 0) << again.out;
        EXPECT_EQ(ReadBytes(wine.workDir() / "Quenbry.ini"), operatorsIni) << "a reinstall replaced the settings";
        ASSERT_EQ(StartFromTheMenu(wine).exitCode, 0);
        EXPECT_EQ(ReadBytes(wine.workDir() / "Quenbry.ini"), operatorsIni) << "a start replaced the settings";

        const Result removed = wine.Sh(row.uninstall);
        ASSERT_EQ(removed.exitCode, 0) << removed.out;

        std::set<std::string> expected = before;
        expected.insert(std::begin(operatorsFiles), std::end(operatorsFiles));
        expected.insert(row.stays.begin(), row.stays.end());
        const std::set<std::string> after = wine.Files();
        for (const std::string& file : after) EXPECT_TRUE(expected.count(file)) << "left behind: " << file;
        for (const std::string& file : operatorsFiles) EXPECT_TRUE(after.count(file)) << "removed: " << file;
        EXPECT_FALSE(fs::exists(wine.shortcut())) << "the shortcut stayed";
        EXPECT_EQ(ReadBytes(wine.workDir() / "Quenbry.ini"), operatorsIni);

        const Result query = wine.Sh("wine reg query '" + UninstallKey + "' /reg:64");
        EXPECT_NE(query.exitCode, 0) << "the uninstall entry stayed:\n" << Convert(query.out, "CP932");

        // The operator deletes the folder the in-place uninstaller leaves; the next row starts clean.
        if (!row.stays.empty()) fs::remove_all(wine.Linux(InstallDirWin));
    }
}

// A running program's file cannot be replaced or removed: a setup or an uninstaller that went on
// would leave an old program with a new version in Apps, or a program with no uninstall entry.
// Interactively the setup asks for the program to be closed; silent, both end with code 2 and
// change nothing; once the program is closed they do their work.
TEST(InstallerWhileTheProgramRuns, SetupAndUninstallAskOrRefuseAndChangeNothing) {
    if (!WindowsTestsRun()) GTEST_SKIP() << test::wine::SkipReason();
    const std::optional<fs::path> setup = FindInstaller();
    if (!setup) GTEST_SKIP() << "no installer: bash scripts/build-installer.sh makes it";
    if (std::string(QUENBRY_WINDOW_DRIVER).empty()) GTEST_SKIP() << "no mingw-w64 compiler for the window driver";

    Wine wine;
    ASSERT_EQ(Install(wine, *setup).exitCode, 0);
    TempDir xdir("quenbry-installer-x");
    // One script: the program must run across the steps, and each Sh ends the prefix's wineserver.
    // rsh.exe (not running) is taken away first: a setup that went on would put it back.
    const Result run = wine.Sh(R"sh(
        Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$XDIR/display" 2>"$XDIR/xvfb.log" &
        xvfb=$!
        trap 'kill $xvfb 2>/dev/null' EXIT
        for _ in $(seq 300); do [ -s "$XDIR/display" ] && break; sleep 0.1; done
        export DISPLAY=":$(cat "$XDIR/display")"
        wine start /unix "$LINK" || { echo "start failed"; exit 1; }
        wine "$DRIVER" wait-text "$TITLE" "$BUTTON" >/dev/null || { echo "no window"; exit 1; }
        rm "$RSH"
        wine "$SETUP" "/D=$DIR" & setup=$!
        wine "$DRIVER" wait-text "$CAPTION" "$ASKED" >/dev/null; echo "asked-to-close=$?"
        wine "$DRIVER" close "$CAPTION" >/dev/null   # the message box's close button: Cancel
        wait $setup; echo "setup-cancelled=$?"
        wine "$SETUP" /S "/D=$DIR"; echo "setup-while-running=$?"
        [ -e "$RSH" ]; echo "rsh-after-refused-setup=$?"
        wine "$DIR\uninstall.exe" /S "_?=$DIR"; echo "uninstall-while-running=$?"
        wine reg query "$KEY" /reg:64 >/dev/null; echo "entry-after-refused-uninstall=$?"
        [ -e "$PROGRAM" ]; echo "program-after-refused-uninstall=$?"
        wine "$DRIVER" close "$TITLE" >/dev/null; echo "closed=$?"
        wineserver -w
        wine "$SETUP" /S "/D=$DIR"; echo "setup-once-closed=$?"
        [ -e "$RSH" ]; echo "rsh-after-setup=$?"
        wine "$DIR\uninstall.exe" /S "_?=$DIR"; echo "uninstall-once-closed=$?"
        [ -e "$PROGRAM" ]; echo "program-after-uninstall=$?"
        exit 0)sh",
                               {{"XDIR", xdir.path().string()},
                                {"LINK", wine.shortcut().string()},
                                {"DRIVER", QUENBRY_WINDOW_DRIVER},
                                {"TITLE", ProductName},
                                {"BUTTON", ButtonText},
                                {"SETUP", setup->string()},
                                {"CAPTION", ProductName + " セットアップ"},
                                {"ASKED", ProductName + " が実行中です (" + InstallDirWin + "\\quenbry-csv.exe)。" +
                                              "プログラムを終了してから「再試行」を押してください。"},
                                {"DIR", InstallDirWin},
                                {"KEY", UninstallKey},
                                {"RSH", wine.Linux(InstallDirWin + "\\rsh.exe").string()},
                                {"PROGRAM", wine.Linux(InstallDirWin + "\\quenbry-csv.exe").string()}});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    std::map<std::string, std::string> said;
    std::stringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        if (const size_t eq = line.find('='); eq != std::string::npos) said[line.substr(0, eq)] = line.substr(eq + 1);
    }
    const struct {
        const char* step;
        const char* code;
    } rows[] = {
        {"asked-to-close", "0"},                      // interactively, it asks
        {"setup-cancelled", "2"},                     // and changes nothing when cancelled
        {"setup-while-running", "2"},                 // refused, silently
        {"rsh-after-refused-setup", "1"},             // nothing installed
        {"uninstall-while-running", "2"},             // refused, silently
        {"entry-after-refused-uninstall", "0"},       // the entry in Apps stays
        {"program-after-refused-uninstall", "0"},     // and the program
        {"closed", "0"},
        {"setup-once-closed", "0"},
        {"rsh-after-setup", "0"},
        {"uninstall-once-closed", "0"},
        {"program-after-uninstall", "1"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(said[row.step], row.code) << row.step << "\n" << run.out;
    }
}

}  // namespace
}  // namespace quenbry
