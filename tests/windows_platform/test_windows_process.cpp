// StartProcess, WaitForExit and ReplaceFile on Windows, with real child programs: the probe records
// what it was given, the holder keeps a file open the way a spreadsheet program does.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/Platform.h"
#include "WinTestSupport.h"
#include "support/TempDir.h"

// windows.h names the system's ReplaceFile with a macro; here it is Platform's.
#undef ReplaceFile

namespace quenbry {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using wintest::Env;
using test::ReadBytes;
using wintest::Utf8;
using wintest::WriteBytes;

// Each test gets a scratch folder named after it. For parameterized tests that name holds a slash,
// such as "EachWordArrivesAsOneArgument/PlainWords", so create_directories builds the nested
// folders.
class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // QUENBRY_PROBE holds the probe's path. Without it no child can be started, so the test
        // stops here.
        ASSERT_FALSE(Env(L"QUENBRY_PROBE").empty()) << "run through run_under_wine.py";
        work_ = wintest::Scratch() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(work_);
        // The probe reads where to write, how long to sleep and which handle to check from the
        // environment it is started with. Setting the output and clearing the other two here keeps
        // one test's settings from reaching the next.
        out_ = work_ / "probe.txt";
        ::SetEnvironmentVariableW(L"QUENBRY_PROBE_OUT", out_.c_str());
        ::SetEnvironmentVariableW(L"QUENBRY_PROBE_SLEEP_MS", nullptr);
        ::SetEnvironmentVariableW(L"QUENBRY_PROBE_LEAK", nullptr);
    }

    // Starts the probe with these arguments, waits for it, and gives back its record's lines.
    std::vector<std::string> Run(const std::vector<std::string>& arguments) {
        // Each UTF-8 argument becomes one ServerBytes. The program path is passed as UTF-8 too,
        // which is why the wide environment value goes through Utf8.
        std::vector<ServerBytes> bytes;
        for (const std::string& argument : arguments) bytes.emplace_back(argument);
        const std::int32_t pid = platform_.StartProcess(Utf8(Env(L"QUENBRY_PROBE")), bytes);
        // EXPECT rather than ASSERT, because an ASSERT cannot return a value from this function.
        // The empty list returned below makes the caller's comparison fail as well.
        EXPECT_GT(pid, 0);
        if (pid <= 0) return {};
        // The record is read only after the child has ended. Read earlier, it could still be
        // missing or only partly written.
        platform_.WaitForExit(pid, BlockingWait());
        return wintest::Lines(ReadBytes(out_));
    }

    // Keeps, in order, the lines that start with the prefix, with the prefix removed. For example,
    // "A:two words" with "A:" gives "two words"; other kinds of line are dropped.
    static std::vector<std::string> WithPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
        std::vector<std::string> out;
        for (const auto& line : lines) {
            if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
        }
        return out;
    }

    // Every test goes through the process-wide Platform, the same object the program itself uses.
    Platform& platform_ = Platform::Default();
    fs::path work_;
    fs::path out_;
};

struct ArgvRow {
    const char* name;
    std::vector<std::string> words;
};

class ArgvRows : public ProcessTest, public ::testing::WithParamInterface<ArgvRow> {};

// The probe's A: lines come from the C runtime's own splitting of its command line. Equality
// therefore shows that StartProcess wrote each word so that it splits back unchanged.
TEST_P(ArgvRows, EachWordArrivesAsOneArgument) {
    const auto lines = Run(GetParam().words);
    EXPECT_EQ(WithPrefix(lines, "A:"), GetParam().words);
}

// The rows aim at the C runtime's splitting rules: an empty word must still arrive as an argument,
// and backslashes count as escapes only before a quote. That makes "C:\My Folder\", a word with a
// blank ending in a backslash, the sharpest case.
INSTANTIATE_TEST_SUITE_P(
    Words, ArgvRows,
    ::testing::Values(ArgvRow{"PlainWords", {"127.0.0.1", "-l", "root", "extract"}},
                      ArgvRow{"WordWithBlanksAndTab", {"two words", "tab\there"}},
                      ArgvRow{"EmptyWord", {"", "after-empty"}},
                      ArgvRow{"QuotesInside", {"say \"hi\"", "\"", "a\"b"}},
                      ArgvRow{"BackslashesPlainAndBeforeQuotes", {"C:\\dir\\file", "end\\", "both \\\"x\\\\", "\\\\\""}},
                      ArgvRow{"TrailingBackslashInQuotedWord", {"C:\\My Folder\\"}},
                      ArgvRow{"JapaneseText", {"毎秒データ", "2024/01/02 03:04:05 表示"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Windows ignores case in variable names, so the login variables are set in mixed case and every
// entry is upper-cased before the check.
TEST_F(ProcessTest, ChildEnvironmentLacksTheFtpLoginInAnyCase) {
    ::SetEnvironmentVariableW(L"FTP_USER", L"someone");
    ::SetEnvironmentVariableW(L"Ftp_Password", L"secret");
    ::SetEnvironmentVariableW(L"QUENBRY_KEPT", L"yes");
    // The login variables are removed again right after the run so they do not reach later tests.
    const auto env = WithPrefix(Run({}), "E:");
    ::SetEnvironmentVariableW(L"FTP_USER", nullptr);
    ::SetEnvironmentVariableW(L"Ftp_Password", nullptr);
    // An empty list would pass the loop below trivially, so some environment must have been
    // recorded.
    ASSERT_FALSE(env.empty());
    for (const auto& entry : env) {
        std::string upper = entry;
        // Only ASCII letters change, which is enough for the two prefixes checked.
        std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        EXPECT_NE(upper.rfind("FTP_USER=", 0), 0u) << entry;
        EXPECT_NE(upper.rfind("FTP_PASSWORD=", 0), 0u) << entry;
    }
    // The filter must drop only the login variables, not the environment as a whole.
    EXPECT_NE(std::find(env.begin(), env.end(), "QUENBRY_KEPT=yes"), env.end());
}

TEST_F(ProcessTest, ChildStandardInputIsEmptyAndNoOtherHandleOfOursIsInherited) {
    // The third field, TRUE, makes the handle inheritable. Only StartProcess's own choice of what
    // to hand down can then keep it from the child.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const fs::path leak = work_ / "leak.txt";
    HANDLE h = ::CreateFileW(leak.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ::SetEnvironmentVariableW(L"QUENBRY_PROBE_LEAK", std::to_wstring(reinterpret_cast<ULONG_PTR>(h)).c_str());
    // The probe gets the handle's number through QUENBRY_PROBE_LEAK. It asks for the file behind
    // that number in its own process and reports "inherited" only when the file is leak.txt.
    const auto lines = Run({});
    ::CloseHandle(h);
    // "eof" means standard input was present but gave no bytes, or its pipe was broken. "none"
    // would mean no usable handle, and "data" that bytes were waiting.
    EXPECT_EQ(WithPrefix(lines, "I:"), std::vector<std::string>{"eof"});
    EXPECT_EQ(WithPrefix(lines, "L:"), std::vector<std::string>{"absent"});
}

TEST_F(ProcessTest, ProgramBesideThisOneIsFoundByItsBareName) {
    // The test programs and the probe are built into one folder; the current folder is elsewhere.
    const fs::path probe(Env(L"QUENBRY_PROBE"));
    wchar_t self[MAX_PATH];
    ASSERT_GT(::GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    ASSERT_EQ(fs::path(self).parent_path(), probe.parent_path()) << "the probe must be built beside the test";
    const fs::path before = fs::current_path();
    // Moving the current folder to the scratch folder means a lookup relative to it finds nothing.
    // The folder is restored right after the start, before any ASSERT can end the test early.
    fs::current_path(work_);
    // The stem drops both the folder and the extension, so only the bare program name is passed.
    const std::int32_t pid = platform_.StartProcess(probe.stem().string(), {ServerBytes("found")});
    fs::current_path(before);
    ASSERT_GT(pid, 0);
    platform_.WaitForExit(pid, BlockingWait());
    // The single "found" argument shows that the probe itself was started.
    EXPECT_EQ(WithPrefix(wintest::Lines(ReadBytes(out_)), "A:"), std::vector<std::string>{"found"});
}

TEST_F(ProcessTest, MissingProgramIsNotStarted) {
    // -1 is the failure value for a name that resolves to no program, including the empty name.
    EXPECT_EQ(platform_.StartProcess("quenbry-no-such-program-here", {}), -1);
    EXPECT_EQ(platform_.StartProcess("", {}), -1);
}

// A window stand-in: counts its calls, and says "closing" from the given call on.
class CountingWait : public EventWait {
public:
    explicit CountingWait(int closeAt) : closeAt_(closeAt) {}
    // From call number closeAt_ on, this reports closing by returning false without waiting.
    // Earlier calls really wait through BlockingWait with the same timeout, so CountingWait(1)
    // reports closing on the very first call.
    bool WaitHandlingEvents(Waitable what, std::chrono::milliseconds timeout) override {
        ++calls;
        if (calls >= closeAt_) return false;
        return BlockingWait().WaitHandlingEvents(what, timeout);
    }
    // Public, so a test can read how many times WaitForExit asked to wait.
    int calls = 0;

private:
    int closeAt_;
};

// closeAt 1000 never closes during this test. At most one wait call shows WaitForExit did not keep
// polling once the process had ended.
TEST_F(ProcessTest, WaitReturnsWhenAProcessThatEndsAtOnceHasEnded) {
    CountingWait window(1000);
    const std::int32_t pid = platform_.StartProcess(Utf8(Env(L"QUENBRY_PROBE")), {});
    ASSERT_GT(pid, 0);
    platform_.WaitForExit(pid, window);
    // The probe writes its record before it sleeps, so the file's existence shows it ran before
    // the wait returned.
    EXPECT_TRUE(fs::exists(out_));
    EXPECT_LE(window.calls, 1);
}

TEST_F(ProcessTest, ClosingWindowEndsTheWaitButNotTheProcess) {
    ::SetEnvironmentVariableW(L"QUENBRY_PROBE_SLEEP_MS", L"20000");
    const std::int32_t pid = platform_.StartProcess(Utf8(Env(L"QUENBRY_PROBE")), {});
    ASSERT_GT(pid, 0);
    CountingWait window(1);
    platform_.WaitForExit(pid, window);
    // Exactly one call: WaitForExit stops at the first false.
    EXPECT_EQ(window.calls, 1);
    // PROCESS_TERMINATE is requested so the test can end the child itself below, then wait up to
    // 10 s for it to go.
    HANDLE still = ::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
    ASSERT_NE(still, nullptr);
    // With a zero timeout, WAIT_TIMEOUT means the process is still running.
    EXPECT_EQ(::WaitForSingleObject(still, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the process was ended";
    ::TerminateProcess(still, 0);
    ::WaitForSingleObject(still, 10000);
    ::CloseHandle(still);
}

TEST_F(ProcessTest, ProcessStartedElsewhereIsWaitedForByItsId) {
    ::SetEnvironmentVariableW(L"QUENBRY_PROBE_SLEEP_MS", L"700");
    ::SetEnvironmentVariableW(L"QUENBRY_PROBE_OUT", nullptr);   // no record: it would read our own input
    // The quotes keep a program path with blanks in it as one name.
    std::wstring line = L"\"" + Env(L"QUENBRY_PROBE") + L"\"";
    STARTUPINFOW info{};
    info.cb = sizeof info;
    PROCESS_INFORMATION started{};
    ASSERT_TRUE(::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                                 &info, &started));
    ::CloseHandle(started.hThread);
    // WaitForExit gets only the id of a process Platform did not start. Because of the 700 ms
    // sleep, the child is still running when the wait begins. The zero-timeout check afterwards
    // then proves the wait lasted until the child ended.
    platform_.WaitForExit(static_cast<std::int32_t>(started.dwProcessId), BlockingWait());
    EXPECT_EQ(::WaitForSingleObject(started.hProcess, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    ::CloseHandle(started.hProcess);
}

// ReplaceFile: a file that another program holds open without sharing its deletion stays as it is.
class ReplaceTest : public ProcessTest {};

TEST_F(ReplaceTest, HeldTargetIsInUseAndUntouchedThenReplacedOnceReleased) {
    const fs::path from = work_ / "new.csv";
    const fs::path to = work_ / "result.csv";
    WriteBytes(from, "new");
    WriteBytes(to, "old");
    const fs::path ready = work_ / "ready";
    const fs::path release = work_ / "release";
    // holder.exe FILE READY RELEASE, with each path quoted so that blanks in the scratch folder
    // stay inside one argument.
    std::wstring line = L"\"" + Env(L"QUENBRY_HOLDER") + L"\" \"" + to.wstring() + L"\" \"" + ready.wstring() +
                        L"\" \"" + release.wstring() + L"\"";
    STARTUPINFOW info{};
    info.cb = sizeof info;
    PROCESS_INFORMATION holder{};
    ASSERT_TRUE(::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                                 &info, &holder));
    ::CloseHandle(holder.hThread);
    // Only once READY exists is the target surely held open. ReplaceFile called before that could
    // succeed and test nothing.
    ASSERT_TRUE(wintest::AwaitFile(ready, 20s));

    // While the target is held, the result is InUse and neither file changes.
    EXPECT_EQ(platform_.ReplaceFile(from, to), ReplaceResult::InUse);
    EXPECT_EQ(ReadBytes(to), "old");
    EXPECT_EQ(ReadBytes(from), "new");

    // Creating RELEASE lets the holder close the target and exit. Waiting for its exit ensures the
    // handle is gone before the second attempt.
    WriteBytes(release, "");
    EXPECT_EQ(::WaitForSingleObject(holder.hProcess, 20000), static_cast<DWORD>(WAIT_OBJECT_0));
    ::CloseHandle(holder.hProcess);
    // Once released, the replacement completes: the target gets the new bytes and the source is
    // gone.
    EXPECT_EQ(platform_.ReplaceFile(from, to), ReplaceResult::Done);
    EXPECT_EQ(ReadBytes(to), "new");
    EXPECT_FALSE(fs::exists(from));
}

TEST_F(ReplaceTest, MissingSourceFailsAndKeepsTheTarget) {
    WriteBytes(work_ / "kept.csv", "kept");
    // A missing source gives Failed, and the target keeps its bytes.
    EXPECT_EQ(platform_.ReplaceFile(work_ / "absent.csv", work_ / "kept.csv"), ReplaceResult::Failed);
    EXPECT_EQ(ReadBytes(work_ / "kept.csv"), "kept");
}

TEST_F(ReplaceTest, AbsentTargetIsCreated) {
    WriteBytes(work_ / "a.csv", "a");
    // With no target at all, the source's bytes end up under the target's name and the result is
    // Done.
    EXPECT_EQ(platform_.ReplaceFile(work_ / "a.csv", work_ / "b.csv"), ReplaceResult::Done);
    EXPECT_EQ(ReadBytes(work_ / "b.csv"), "a");
}

}  // namespace
}  // namespace quenbry
