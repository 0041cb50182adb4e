// Starting the remote command and waiting for it, against local processes and real widgets.
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstddef>
#include <cstring>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "window_qt/QtWorkflowWindow.h"
#include "platform/Platform.h"
#include "server_exchange/RemoteProcessing.h"
#include "settings/FTPMain.h"
#include "support/TempDir.h"

namespace quenbry {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::TestData;

// words[0] with the rest as its arguments; no words: an empty program name.
std::int32_t StartRemoteCommand(const std::vector<std::string>& words) {
    // The words from the second on become the arguments as bytes; the first is the program to
    // start.
    std::vector<ServerBytes> arguments;
    for (std::size_t k = 1; k < words.size(); ++k) arguments.emplace_back(words[k]);
    // With no words the program name is empty, and the NoWords row expects that start to fail with
    // -1.
    return Platform::Default().StartProcess(words.empty() ? std::string() : words.front(), arguments);
}

// The wait as a window makes it: in Qt's event loop, told by closing whether the window has gone.
void WaitForExit(std::int32_t pid, std::function<bool()> closing = {}) {
    // The closing callback goes into QtEventWait; the plain waits here pass an empty function.
    QtEventWait wait(std::move(closing));
    // The result is dropped; each test checks the process state on its own afterwards.
    Platform::Default().WaitForExit(pid, wait);
}

// Running and not yet ended; an ended child that nobody has reaped counts as ended.
bool Running(std::int32_t pid) {
    // The stat file reads "pid (name) state ...", and the name may itself hold blanks or ')'.
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    // No readable stat file, as for a reaped pid or -1, counts as not running.
    if (!std::getline(in, stat)) return false;
    // The state letter is looked for after the last ')', so a ')' inside the name cannot mislead
    // it.
    const auto close = stat.rfind(')');
    // The state sits two characters after ')', past one blank. For "123 (sleep) S 1 ..." that is
    // 'S', so the child is running; 'Z' marks a zombie, which has ended.
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// True only when this process has no child at all. If a zombie is left, WNOHANG reaps it and the
// result is false, so calling this twice can give different answers.
bool NoChildLeft() {
    int status = 0;
    return waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}

// Splits at newlines; a final newline adds no empty line, so "a\nb\n" gives {"a", "b"}.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Sets a variable for one scope and, on leaving it, puts back the former value or unsets the
// variable if it had none.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        // The comma expression stores the old value and marks that there was one.
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() { had_ ? setenv(name_, old_.c_str(), 1) : unsetenv(name_); }
    // Copying is deleted, so one saved value is never restored twice.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; every use here passes a
    // literal.
    const char* name_;
    std::string old_;
    bool had_ = false;
};

// The wait where pidfd_open is refused, as a kernel before 5.3 or a container's system call filter
// refuses it: the test program runs its wait rows again in a child that installs such a filter
// before anything else (main() below), named by this variable with the errno it answers.
constexpr const char* kRefusePidfdVariable = "QUENBRY_TEST_REFUSE_PIDFD";

// Gives 0 when the variable is absent or holds any text other than the two names, which means the
// unfiltered run.
int RefusedPidfdErrno() {
    const char* value = std::getenv(kRefusePidfdVariable);
    if (value == nullptr) return 0;
    if (std::strcmp(value, "ENOSYS") == 0) return ENOSYS;
    if (std::strcmp(value, "EPERM") == 0) return EPERM;
    return 0;
}

#if defined(__x86_64__)
// The filter below checks a call's architecture against this value before it compares system call
// numbers.
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#endif

// pidfd_open answers `error`; every other call goes through. false when the filter was not taken.
bool RefusePidfdOpen(int error) {
    // Traced: load the architecture; if it matches, skip to loading the call number, else allow.
    // If the number is pidfd_open, return the error; otherwise jump over that return to allow.
    // SECCOMP_RET_DATA keeps the error in the low bits, so EPERM makes the call fail with errno
    // EPERM.
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_pidfd_open, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(error) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    // The length counts instructions, seven here, not bytes.
    sock_fprog filter{static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
    // An unprivileged process may install a filter only after setting no_new_privs. The filter
    // cannot be removed, and children and exec'd programs inherit it.
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
}

// --- start ---------------------------------------------------------------------------------------

struct StartFailureCase {
    const char* name;
    // Built at run time from the row's temporary folder, because some rows need a file created
    // there.
    std::function<std::vector<std::string>(const TempDir&)> words;
    // Set only on the row whose lookup must fail by name.
    bool emptyPath;   // PATH holds only an empty folder
};

void PrintTo(const StartFailureCase& c, std::ostream* os) { *os << c.name; }

// Each row must make the start return -1 without leaving a child: no words, a name that is nowhere
// on PATH, a file lacking execute bits, and the real rsh line.
const StartFailureCase StartFailureCases[] = {
    {"NoWords", [](const TempDir&) { return std::vector<std::string>{}; }, false},
    {"ProgramNotOnPath", [](const TempDir&) { return std::vector<std::string>{"quenbry-no-such-program", "x"}; },
     false},
    {"FileWithoutExecuteBits",
     [](const TempDir& dir) {
         // A valid script, so the 0644 mode is the only reason the start can fail.
         test::WriteBytes(dir / "extract", "#!/bin/sh\nexit 0\n");
         chmod((dir / "extract").c_str(), 0644);
         return std::vector<std::string>{(dir / "extract").string()};
     },
     false},
    {"RshMissingFromPath",
     [](const TempDir&) {
         IniSettingsRecord settings;
         settings.FTP_SERVER = {"127.0.0.1", ServerBytes("127.0.0.1")};
         settings.RSH_COMMAND = {"/bin/true", ServerBytes("/bin/true")};
         settings.SAVE_FILE = {"r.csv", ServerBytes("r.csv")};
         settings.FTP_DIRECTORY = {"/srv", ServerBytes("/srv")};
         // These are the words a real run starts, so "rsh" is looked up by name on PATH.
         return SplitCommandWords(BuildRshCommandLine(settings));
     },
     true},
};

class StartFailure : public ::testing::TestWithParam<StartFailureCase> {};

TEST_P(StartFailure, IsReportedAndLeavesNoChild) {
    TempDir dir("quenbry-start");
    const std::vector<std::string> words = GetParam().words(dir);
    std::int32_t pid = 0;
    if (GetParam().emptyPath) {
        // The former PATH comes back when this block ends, before the checks below.
        ScopedEnv path("PATH", dir.path().string());
        pid = StartRemoteCommand(words);
    } else {
        pid = StartRemoteCommand(words);
    }
    EXPECT_EQ(pid, -1);
    // A failed start must leave no child behind, neither running nor a zombie.
    EXPECT_TRUE(NoChildLeft());
}

INSTANTIATE_TEST_SUITE_P(Start, StartFailure, ::testing::ValuesIn(StartFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Runs a local probe script that records its arguments, standard streams, open descriptors,
// environment and session into the folder.
TEST(StartRemoteCommand, ChildGetsTheWordsAsTheyStandAndNothingOfTheTool) {
    TempDir dir("quenbry-probe");
    // A descriptor of the tool's without close-on-exec, as a library might leave one.
    const int toolFile = open((dir / "tool-descriptor").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(toolFile, 0);
    // The login variables in the tool's own environment must not reach the child, while an
    // unrelated variable must be kept.
    ScopedEnv user("FTP_USER", "probe-user-91ab");
    ScopedEnv password("FTP_PASSWORD", "probe-pass-91ab");
    ScopedEnv kept("QUENBRY_PROBE_KEPT", "kept-91ab");

    const std::string sjis = "\x83\x66\x81\x5B\x83\x5E\x95\x5C.csv";
    // These words reach the probe unchanged only if no shell expands quotes, globs, substitutions
    // or variables between the words and the program.
    const std::vector<std::string> args{"a;b", "$HOME", "*", "`id`", "'q'", sjis};
    std::vector<std::string> words{(TestData() / "local_probe.sh").string(), dir.path().string()};
    words.insert(words.end(), args.begin(), args.end());

    const std::int32_t pid = StartRemoteCommand(words);
    ASSERT_GT(pid, 0);
    WaitForExit(pid);
    // The descriptor is closed only after the wait, so it is open for the whole of the child's
    // start.
    close(toolFile);

    EXPECT_EQ(Lines(ReadBytes(dir / "args")), args) << "no shell may come between the words and the program";
    // All three standard streams of the child are expected on /dev/null.
    EXPECT_EQ(Lines(ReadBytes(dir / "streams")),
              (std::vector<std::string>{"/dev/null", "/dev/null", "/dev/null"}));
    EXPECT_EQ(ReadBytes(dir / "fds").find("tool-descriptor"), std::string::npos);
    const std::string env = ReadBytes(dir / "env");
    EXPECT_EQ(env.find("probe-user-91ab"), std::string::npos) << env;
    EXPECT_EQ(env.find("probe-pass-91ab"), std::string::npos) << env;
    EXPECT_NE(env.find("QUENBRY_PROBE_KEPT=kept-91ab"), std::string::npos);
    const std::vector<std::string> session = Lines(ReadBytes(dir / "session"));
    ASSERT_EQ(session.size(), 1U);
    // The line must be the child's pid twice; by the message, the child runs in a session of its
    // own.
    EXPECT_EQ(session[0], std::to_string(pid) + " " + std::to_string(pid)) << "a session of its own";
    EXPECT_TRUE(NoChildLeft());
}

// --- wait ----------------------------------------------------------------------------------------

struct UnwatchableCase {
    const char* name;
    // Gives a pid the wait cannot watch: -1 from a failed start, or a child this test has already
    // reaped.
    std::function<std::int32_t()> pid;
};

void PrintTo(const UnwatchableCase& c, std::ostream* os) { *os << c.name; }

const UnwatchableCase UnwatchableCases[] = {
    {"FailedStart", [] { return -1; }},
    {"ProcessAlreadyReaped",
     [] {
         const std::int32_t pid = StartRemoteCommand({"true"});
         int status = 0;
         waitpid(pid, &status, 0);
         return pid;
     }},
};

class UnwatchablePid : public ::testing::TestWithParam<UnwatchableCase> {};

// A zero timer posted before the wait must still fire, so a wait that returns at once still
// handles the events already pending.
TEST_P(UnwatchablePid, WaitHandlesPendingEventsOnceAndReturns) {
    const std::int32_t pid = GetParam().pid();
    bool handled = false;
    QTimer::singleShot(0, [&handled] { handled = true; });
    WaitForExit(pid);
    EXPECT_TRUE(handled);
}

INSTANTIATE_TEST_SUITE_P(Wait, UnwatchablePid, ::testing::ValuesIn(UnwatchableCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct EndedChildCase {
    const char* name;
    std::vector<std::string> words;
    // When set, the test blocks until the child has ended but leaves it unreaped, so the wait
    // finds a zombie.
    bool endedBeforeTheWait;
};

void PrintTo(const EndedChildCase& c, std::ostream* os) { *os << c.name; }

const EndedChildCase EndedChildCases[] = {
    {"ChildEndsDuringTheWait", {"sleep", "0.3"}, false},
    {"ChildEndedBeforeTheWait", {"true"}, true},
    {"ChildFailing", {"false"}, true},
};

class EndedChild : public ::testing::TestWithParam<EndedChildCase> {};

TEST_P(EndedChild, WaitReturnsAndLeavesNoZombie) {
    const std::int32_t pid = StartRemoteCommand(GetParam().words);
    ASSERT_GT(pid, 0);
    if (GetParam().endedBeforeTheWait) {
        // WNOWAIT returns once the child exits but leaves it waitable, so the zombie stays for
        // WaitForExit to reap.
        siginfo_t info{};
        ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
    }
    WaitForExit(pid);
    EXPECT_FALSE(Running(pid));
    // The wait must have reaped the child, so no zombie remains.
    EXPECT_TRUE(NoChildLeft());
}

INSTANTIATE_TEST_SUITE_P(Wait, EndedChild, ::testing::ValuesIn(EndedChildCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Counts paint events and draws nothing.
class PaintCounter : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

TEST(WaitForExit, WindowRepaintsAndTakesTypingWhileItWaits) {
    PaintCounter window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit(&window);
    layout->addWidget(field);
    window.show();
    // Up to about 500 rounds of 10 ms event handling and a 1 ms sleep, waiting for the first paint
    // after show().
    for (int i = 0; i < 500 && window.paints == 0; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        usleep(1000);
    }
    ASSERT_GT(window.paints, 0);

    const std::int32_t pid = StartRemoteCommand({"sleep", "1.5"});
    ASSERT_GT(pid, 0);
    bool childRunningMeanwhile = false;
    int paintsBefore = 0;
    // Fires 100 ms into the child's 1.5 s sleep, and only if the wait runs the event loop. It
    // requests a repaint and posts key presses for '1' and '2' (Key_1 + 0 and Key_1 + 1).
    QTimer::singleShot(100, [&] {
        childRunningMeanwhile = Running(pid);
        paintsBefore = window.paints;
        window.update();
        for (const char* digit : {"1", "2"}) {
            QCoreApplication::postEvent(field, new QKeyEvent(QEvent::KeyPress, Qt::Key_1 + (*digit - '1'),
                                                             Qt::NoModifier, QString::fromLatin1(digit)));
        }
    });
    WaitForExit(pid);

    EXPECT_TRUE(childRunningMeanwhile);
    EXPECT_GT(window.paints, paintsBefore);
    // The field holds "12" only if the key events were delivered while the wait was still going.
    EXPECT_EQ(field->text(), QStringLiteral("12"));
    EXPECT_FALSE(Running(pid));
}

// A wait sleeps in the event loop: CPU time of the whole program for a 2 s wait, shown for the
// record; a wait that spins would take the whole of it.
TEST(WaitForExit, SleepsWhileTheChildRuns) {
    // The CPU used by the whole program, user plus system, is taken before and after the wait.
    rusage before{};
    rusage after{};
    ASSERT_EQ(getrusage(RUSAGE_SELF, &before), 0);
    const auto started = std::chrono::steady_clock::now();
    const std::int32_t pid = StartRemoteCommand({"sleep", "2"});
    ASSERT_GT(pid, 0);
    WaitForExit(pid);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_EQ(getrusage(RUSAGE_SELF, &after), 0);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    const double cpu = seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) -
                       seconds(before.ru_stime);
    std::printf("wait of %.2f s (%s): %.1f ms CPU, %.2f %%\n", wall,
                RefusedPidfdErrno() != 0 ? std::getenv(kRefusePidfdVariable) : "pidfd", cpu * 1e3,
                100.0 * cpu / wall);
    // A wall time of at least 1.9 s shows the wait covered the child's 2 s sleep.
    EXPECT_GE(wall, 1.9);
    EXPECT_FALSE(Running(pid));
    EXPECT_TRUE(NoChildLeft());
    // For a wait of 2.0 s the CPU used must stay under 0.5 s.
    EXPECT_LT(cpu, wall / 4) << "the wait spins";
}

// In the filtered child: the filter is in force, so the rows there really run without a pidfd.
TEST(WaitForExit, FilteredChildHasNoPidfd) {
    // Shows the filter is in force: pidfd_open on this process must fail with the chosen errno.
    const int error = RefusedPidfdErrno();
    if (error == 0) GTEST_SKIP() << "only in the child whose filter refuses pidfd_open";
    errno = 0;
    EXPECT_EQ(syscall(SYS_pidfd_open, getpid(), 0U), -1);
    EXPECT_EQ(errno, error);
}

struct RefusedPidfdCase {
    const char* name;
    // Text for the variable, read back by RefusedPidfdErrno in the child.
    const char* error;
};

void PrintTo(const RefusedPidfdCase& c, std::ostream* os) { *os << c.name; }

class WithoutPidfd : public ::testing::TestWithParam<RefusedPidfdCase> {};

TEST_P(WithoutPidfd, TheWaitRowsPassInAChildWhoseFilterRefusesPidfdOpen) {
    // In the filtered child this row skips, so the child never forks again.
    if (RefusedPidfdErrno() != 0) GTEST_SKIP() << "already the filtered child";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Set before exec, so main() of the new image sees the variable and installs the filter
        // before QApplication starts.
        setenv(kRefusePidfdVariable, GetParam().error, 1);
        const char* filter = "--gtest_filter=Wait/*:WaitForExit.*";
        // Runs this same test program again, under the filter.
        execl("/proc/self/exe", "test_remote_wait", filter, static_cast<char*>(nullptr));
        // _exit keeps the forked copy, when exec fails, from running the parent's destructors and
        // gtest's shutdown.
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Status 0 means every chosen row passed in the child; a failed filter install ends the child
    // with status 2.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the wait rows failed without pidfd: " << status;
}

INSTANTIATE_TEST_SUITE_P(Seccomp, WithoutPidfd,
                         ::testing::Values(RefusedPidfdCase{"NoSuchCall", "ENOSYS"},
                                           RefusedPidfdCase{"NotPermitted", "EPERM"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Closing the window while a click handler waits: the wait returns, the handler sees the window
// gone, the program's loop ends, and the started command runs on to its own end.
struct CloseCase {
    const char* name;
    bool deleteOnClose;
    // When set, the window is closed and its events handled before the wait begins, so the wait
    // starts with the window already gone.
    bool closedBeforeTheWait;   // closed at the handler's event point just before the wait
};

void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

const CloseCase CloseCases[] = {
    {"ClosedDuringTheWait", false, false},
    {"ClosedDuringTheWaitAndDeleted", true, false},
    {"ClosedBeforeTheWait", false, true},
};

class ClosingTheWindow : public ::testing::TestWithParam<CloseCase> {};

TEST_P(ClosingTheWindow, EndsTheWaitButNotTheCommand) {
    const CloseCase& c = GetParam();
    // The window lives on the heap because Qt deletes it on close when WA_DeleteOnClose is set;
    // the QPointer then turns null.
    auto* window = new QWidget;
    window->setAttribute(Qt::WA_DeleteOnClose, c.deleteOnClose);
    window->show();
    QPointer<QWidget> guard(window);

    const std::int32_t pid = StartRemoteCommand({"sleep", "3"});
    ASSERT_GT(pid, 0);
    bool waitReturned = false;
    bool runningAfterTheWait = false;
    // The body runs inside QApplication::exec, as a click handler does.
    QTimer::singleShot(0, [&] {
        if (c.closedBeforeTheWait) {
            guard->close();
            QCoreApplication::processEvents();
        } else {
            // The window is the timer's context, so the timer is dropped if the window is gone
            // before it fires.
            QTimer::singleShot(100, guard.data(), [&guard] { guard->close(); });
        }
        // As the window's run does: the quit that closing the last window posts is dropped by Qt
        // when a loop starts after it, so the wait learns of the close from the window itself.
        WaitForExit(pid, [&guard] { return !guard || !guard->isVisible(); });
        waitReturned = true;
        runningAfterTheWait = Running(pid);
    });
    // Returns once the program's loop ends after the window has closed.
    QApplication::exec();

    EXPECT_TRUE(waitReturned);
    // The 3 s sleep must still run after the wait returns, because the close ended the wait.
    EXPECT_TRUE(runningAfterTheWait) << "the wait must end with the window, not with the command";
    int status = 0;
    // The test reaps the command itself and blocks until the sleep ends; exit status 0 shows
    // nothing stopped it.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the command was stopped: " << status;
    // Deletes the window where Qt did not; when Qt has already deleted it, the pointer is null and
    // this does nothing.
    delete guard.data();
}

INSTANTIATE_TEST_SUITE_P(Wait, ClosingTheWindow, ::testing::ValuesIn(CloseCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quenbry

int main(int argc, char** argv) {
    // Before anything starts a thread: a filter applies to the calling thread and what it creates.
    if (const int error = quenbry::RefusedPidfdErrno(); error != 0 && !quenbry::RefusePidfdOpen(error)) {
        // Status 2 makes the parent's WithoutPidfd row fail, since that row expects 0.
        std::fprintf(stderr, "cannot install the system call filter: %s\n", std::strerror(errno));
        return 2;
    }
    // QApplication rather than QCoreApplication, because the tests show widgets.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
