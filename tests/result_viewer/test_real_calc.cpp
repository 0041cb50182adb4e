// The real LibreOffice Calc, started the way the program starts it, on a CSV as the server writes
// it: the time column shows its seconds (read back through UNO), the file is never changed, and a
// CSV that Calc shows is in use until that Calc is gone. Before it, the rule that decides "in use"
// against plain processes: a lock file alone proves nothing, a live holder does.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/CalcLock.h"
#include "support/TempDir.h"
#include "workflow/OpenWithExcel.h"

extern char** environ;

namespace quenbry {
namespace {

namespace fs = std::filesystem;

// What Calc 7.4 writes into its lock file: user name, login, host, time, profile.
std::string LockText() {
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    return std::string(",") + (std::getenv("USER") ? std::getenv("USER") : "root") + "," + host +
           ",14.12.2026 00:02,file:///home/operator/.config/libreoffice/4;";
}

// A process that holds `file` open (as its standard input) until it is ended.
pid_t StartHolder(const fs::path& file) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, file.c_str(), O_RDONLY, 0);
    char sleep[] = "/bin/sleep";
    char seconds[] = "600";
    char* argv[] = {sleep, seconds, nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, sleep, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

void EndProcess(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

struct InUseCase {
    const char* name;
    bool lockFile;
    bool holder;
    bool targetExists;
    ReplaceResult expected;
};

void PrintTo(const InUseCase& c, std::ostream* os) { *os << c.name; }

class CalcInUse : public testing::TestWithParam<InUseCase> {};

TEST_P(CalcInUse, ReplacesUnlessALiveProcessHoldsTheLockedFile) {
    const InUseCase& c = GetParam();
    test::TempDir dir("calc-in-use");
    const fs::path csv = dir / "quenbry.csv";
    const fs::path download = dir / "download.tmp";
    test::WriteBytes(download, "new\r\n");
    if (c.targetExists) test::WriteBytes(csv, "old\r\n");
    if (c.lockFile) test::WriteBytes(CalcLockFile(csv), LockText());
    const pid_t holder = c.holder ? StartHolder(csv) : -1;
    if (c.holder) {
        ASSERT_GT(holder, 0);
        // The holder has the file open once its descriptor 0 leads there.
        bool open = false;
        for (int i = 0; i < 200 && !open; ++i) {
            std::error_code ec;
            open = fs::equivalent("/proc/" + std::to_string(holder) + "/fd/0", csv, ec);
            if (!open) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(open);
    }

    const ReplaceResult result = Platform::Default().ReplaceFile(download, csv);
    EndProcess(holder);

    EXPECT_EQ(result, c.expected);
    if (c.expected == ReplaceResult::InUse) {
        EXPECT_EQ(test::ReadBytes(csv), "old\r\n");
        EXPECT_TRUE(fs::exists(download));
    } else {
        EXPECT_EQ(test::ReadBytes(csv), "new\r\n");
        EXPECT_FALSE(fs::exists(download));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CalcInUse,
    testing::Values(
        InUseCase{"lock_file_with_a_live_holder_is_in_use_and_kept", true, true, true, ReplaceResult::InUse},
        InUseCase{"lock_file_left_by_a_dead_calc_does_not_block", true, false, true, ReplaceResult::Done},
        InUseCase{"live_holder_without_a_lock_file_is_replaced", false, true, true, ReplaceResult::Done},
        InUseCase{"lock_file_without_the_csv_itself_does_not_block", true, false, false, ReplaceResult::Done},
        InUseCase{"no_lock_file_and_no_holder_is_replaced", false, false, true, ReplaceResult::Done}),
    [](const testing::TestParamInfo<InUseCase>& info) { return std::string(info.param.name); });

// ---- The real Calc ----

bool Executable(const char* path) { return ::access(path, X_OK) == 0; }

// Standard output of a shell command line (the test's own fixed words and temporary paths).
std::string Output(const std::string& command) {
    std::string text;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    ::pclose(pipe);
    return text;
}

// Every process whose command line names `marker` (this test's own temporary folder).
std::vector<pid_t> ProcessesNaming(const std::string& marker) {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        if (text.str().find(marker) != std::string::npos && std::stoi(name) != ::getpid()) {
            found.push_back(std::stoi(name));
        }
    }
    return found;
}

const char* const kSeenProfileHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\""
    " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
    "<item oor:path=\"/org.openoffice.Office.Common/Misc\"><prop oor:name=\"ShowTipOfTheDay\" oor:op=\"fuse\">"
    "<value>false</value></prop></item>\n"
    "<item oor:path=\"/org.openoffice.Setup/Product\"><prop oor:name=\"ooSetupLastVersion\" oor:op=\"fuse\">"
    "<value>7.4</value></prop></item>\n";

// The profile's locale setting is the desktop's language as Calc sees it (set here, since this
// machine has no other locales installed for the environment to name).
std::string SeenProfile(const std::string& locale) {
    return std::string(kSeenProfileHead) +
           "<item oor:path=\"/org.openoffice.Setup/L10N\"><prop oor:name=\"ooSetupSystemLocale\" oor:op=\"fuse\">"
           "<value>" + locale + "</value></prop></item>\n"
           "</oor:items>\n";
}

class EnvGuard {
public:
    EnvGuard(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        ::setenv(name, value.c_str(), 1);
    }
    ~EnvGuard() {
        if (had_) ::setenv(name_, old_.c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

// The desktop's language: Calc takes its default date-time format and its format keywords from it
// (en-US "MM/DD/YYYY HH:MM AM/PM", ja-JP "YYYY/MM/DD HH:MM", de-DE "TT.MM.JJ HH:MM").
class RealCalc : public testing::TestWithParam<const char*> {};

TEST_P(RealCalc, ShowsTheSecondsOfTheTimeColumnAndHoldsTheCsvUntilItIsGone) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (run as test_real_calc_x11)";
    if (!Executable("/usr/bin/soffice")) GTEST_SKIP() << "libreoffice-calc is not installed";
    if (std::system("/usr/bin/python3 -c 'import uno' 2>/dev/null") != 0) GTEST_SKIP() << "python3-uno is not installed";

    test::TempDir dir("real-calc");
    // A profile that has seen its first start, as an operator's has: no tip of the day, no
    // release-notes bar in front of the sheet.
    fs::create_directories(dir / "home/.config/libreoffice/4/user");
    test::WriteBytes(dir / "home/.config/libreoffice/4/user/registrymodifications.xcu", SeenProfile(GetParam()));
    fs::create_directories(dir / "my results");
    // A Calc of its own: its profile (and any recovery record) stays in this folder.
    EnvGuard home("HOME", (dir / "home").string());
    EnvGuard lang("LANG", "C.UTF-8");
    // 日時,温度,備考 / 2024/03/05 08:00:00,... in Shift_JIS, as a server writes it.
    const std::string original = test::ReadBytes(test::TestData() / "shift_jis.csv");
    const fs::path csv = dir / "my results" / "result.csv";
    test::WriteBytes(csv, original);

    ASSERT_EQ(OpenWithExcel(Platform::Default(), csv), -1);

    // Calc has the file once its lock file is there; then a pipe of the test's own is passed on to
    // that same Calc, as the program passes its own.
    bool locked = false;
    for (int i = 0; i < 2400 && !locked; ++i) {
        locked = fs::exists(CalcLockFile(csv));
        if (!locked) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const std::string pipe = "quenbry-test-" + std::to_string(::getpid());
    std::string cells;
    if (locked) {
        std::system(("/usr/bin/soffice '--accept=pipe,name=" + pipe + ";urp;' >/dev/null 2>&1").c_str());
        const fs::path reader = fs::path(std::getenv("QUENBRY_SOURCE_DIR")) / "tests/result_viewer/calc_cells.py";
        cells = Output("/usr/bin/python3 '" + reader.string() + "' " + pipe + " '" + csv.string() + "' 4");
    }
    const char* shot = std::getenv("QUENBRY_CALC_SCREENSHOT");
    if (shot != nullptr && std::string(GetParam()) == "ja-JP") {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        std::system(("/usr/bin/import -window root '" + std::string(shot) + "'").c_str());
    }

    test::WriteBytes(dir / "my results" / "newer.tmp", "newer\r\n");
    const ReplaceResult whileShown = Platform::Default().ReplaceFile(dir / "my results" / "newer.tmp", csv);

    // Calc ends as a crash would end it: the lock file stays behind.
    for (int round = 0; round < 50; ++round) {
        const std::vector<pid_t> calc = ProcessesNaming(dir.path().string());
        if (calc.empty()) break;
        for (pid_t pid : calc) ::kill(pid, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    const bool lockLeft = fs::exists(CalcLockFile(csv));
    const std::string shownBytes = test::ReadBytes(csv);
    const ReplaceResult afterCalc = Platform::Default().ReplaceFile(dir / "my results" / "newer.tmp", csv);

    ASSERT_TRUE(locked) << "Calc never opened the file";
    EXPECT_EQ(cells,
              "1\tTEXT\t\xE6\x97\xA5\xE6\x99\x82\n"
              "2\tVALUE\t2024/03/05 08:00:00\n"
              "3\tVALUE\t2024/03/05 08:00:01\n"
              "4\tVALUE\t2024/03/05 08:00:02\n"
              "modified\tFalse\n");
    EXPECT_EQ(whileShown, ReplaceResult::InUse);
    EXPECT_EQ(shownBytes, original) << "the CSV under Calc was changed";
    EXPECT_TRUE(lockLeft) << "the killed Calc left no lock file: the row below proves nothing";
    EXPECT_EQ(afterCalc, ReplaceResult::Done);
    EXPECT_EQ(test::ReadBytes(csv), "newer\r\n");
}

INSTANTIATE_TEST_SUITE_P(Languages, RealCalc, testing::Values("en-US", "ja-JP", "de-DE"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             name[2] = '_';
                             return name;
                         });

}  // namespace
}  // namespace quenbry
