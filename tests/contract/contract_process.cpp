// The process rows of the contract every Platform keeps, run against Platform::Default() on Linux
// and, cross-built, under Wine: the words of the rsh client arrive at the child exactly as the
// server's bytes (ASCII, Shift_JIS, UTF-8, blanks, quotes, every byte but NUL), the wait tells the
// exit status, and the child gets none of our handles and no FTP login in its environment.
// The child is process_probe (QUENBRY_CONTRACT_PROBE), which reports what it received.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "platform/Platform.h"
#include "support/TempDir.h"

namespace quenbry {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::TempDir;

#ifdef _WIN32
// Widens each char to one wchar_t, so only ASCII names and values come through unchanged. An empty
// value passes nullptr, which removes the variable instead of setting it empty.
void SetEnv(const std::string& name, const std::string& value) {
    const std::wstring wideName(name.begin(), name.end());
    const std::wstring wideValue(value.begin(), value.end());   // ASCII settings
    ::SetEnvironmentVariableW(wideName.c_str(), value.empty() ? nullptr : wideValue.c_str());
}
#else
// An empty value unsets the variable, so no variable can be set to the empty string; TearDown
// relies on this to clear its list.
void SetEnv(const std::string& name, const std::string& value) {
    if (value.empty()) {
        ::unsetenv(name.c_str());
    } else {
        ::setenv(name.c_str(), value.c_str(), 1);
    }
}
#endif

// Gives "" when QUENBRY_CONTRACT_PROBE is unset; SetUp treats that as the signal to skip.
std::string Probe() {
    const char* path = std::getenv("QUENBRY_CONTRACT_PROBE");
    return path != nullptr ? path : "";
}

// The probe's records, each ended by a NUL byte.
std::vector<std::string> Records(const std::string& report) {
    // Bytes after the last NUL are dropped, and two NULs in a row give an empty record. For
    // example, "arg:a\0arg:\0" gives {"arg:a", "arg:"}, so an empty word still counts as a record.
    std::vector<std::string> records;
    std::string record;
    for (const char c : report) {
        if (c == '\0') {
            records.push_back(record);
            record.clear();
        } else {
            record += c;
        }
    }
    return records;
}

// Gives each row its own dir_, so report.bin is per test. SetUp skips the row before the
// environment is touched, and TearDown clears every variable any row sets, so a later child does
// not inherit them.
class ProcessContract : public ::testing::Test {
protected:
    void SetUp() override {
        if (Probe().empty()) GTEST_SKIP() << "QUENBRY_CONTRACT_PROBE is unset";
        SetEnv("QUENBRY_PROBE_OUT", report().string());
    }
    void TearDown() override {
        for (const char* name : {"QUENBRY_PROBE_OUT", "QUENBRY_PROBE_EXIT", "QUENBRY_PROBE_LEAK", "FTP_USER",
                                 "FTP_PASSWORD"}) {
            SetEnv(name, "");
        }
    }

    fs::path report() const { return dir_ / "report.bin"; }

    // Starts the probe with arguments, waits for it and gives its records; the exit status in *exit.
    std::vector<std::string> Run(const std::vector<ServerBytes>& arguments, std::optional<int>* exit = nullptr) {
        Platform& platform = Platform::Default();
        const std::int32_t pid = platform.StartProcess(Probe(), arguments);
        EXPECT_GT(pid, 0) << "the probe starts";
        // On a failed start, returns no records so the comparison fails, and it never waits on an
        // invalid pid.
        if (pid <= 0) return {};
        const std::optional<int> status = platform.WaitForExit(pid, BlockingWait());
        // The status is stored even when it is empty, so ProcessExit compares nullopt against the
        // expected number and fails.
        if (exit != nullptr) *exit = status;
        EXPECT_TRUE(fs::exists(report())) << "the probe ran and reported";
        return Records(ReadBytes(report()));
    }

    TempDir dir_{"quenbry-contract"};
};

struct WordsCase {
    const char* name;
    std::vector<std::string> words;
};

// Makes gtest print the case name rather than the raw words, which may be Shift_JIS or arbitrary
// bytes.
void PrintTo(const WordsCase& c, std::ostream* os) { *os << c.name; }

// Yields 255 bytes, 0x01 through 0xFF in order. NUL is left out because it ends a probe record and
// StartProcess refuses it.
std::string EveryByteButNul() {
    std::string bytes;
    for (int b = 1; b < 256; ++b) bytes += static_cast<char>(b);
    return bytes;
}

const WordsCase kWordsCases[] = {
    {"ascii_words", {"127.0.0.1", "-l", "root", "/usr/local/bin/extract", "result.csv", "/srv/quenbry", "Quenbry.dat"}},
    // 結果.csv, /データ and 表 (whose second byte is a backslash) in Shift_JIS.
    {"shift_jis_bytes", {"\x8c\x8b\x89\xca.csv", "/\x83\x66\x81\x5b\x83\x5e", "\x95\x5c", "\x95\x5c\x95\x5c"}},
    {"utf8_bytes", {"\xe7\xb5\x90\xe6\x9e\x9c.csv", "/\xe3\x83\x87\xe3\x83\xbc\xe3\x82\xbf"}},
    {"blanks_and_quotes", {"a b", "\"quoted\"", "it's", "tail\\", "back\\\"slash", "\\\\", " ", "\t", "x\"y z\""}},
    {"an_empty_word_stays_a_word", {"before", "", "after"}},
    {"every_byte_but_nul", {EveryByteButNul()}},
};

class ProcessWords : public ProcessContract, public ::testing::WithParamInterface<WordsCase> {};

// Each expected record is "arg:" plus the word, in order. The vector comparison therefore checks
// the count, the order and every byte, and an empty word must appear as exactly "arg:".
TEST_P(ProcessWords, ArriveByteExactAtTheChild) {
    std::vector<ServerBytes> arguments;
    std::vector<std::string> expected;
    for (const std::string& word : GetParam().words) {
        arguments.emplace_back(word);
        expected.push_back("arg:" + word);
    }
    EXPECT_EQ(Run(arguments), expected);
}

// The generator uses each case's name as the test name, so names must stay unique identifiers.
INSTANTIATE_TEST_SUITE_P(Contract, ProcessWords, ::testing::ValuesIn(kWordsCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ExitCase {
    const char* name;
    const char* status;
    int expected;
};

void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class ProcessExit : public ProcessContract, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ProcessExit, StatusIsWhatTheChildReturned) {
    // Every status string is non-empty, so the variable is always set rather than removed.
    SetEnv("QUENBRY_PROBE_EXIT", GetParam().status);
    std::optional<int> exit;
    Run({}, &exit);
    EXPECT_EQ(exit, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Contract, ProcessExit,
                         ::testing::Values(ExitCase{"success_is_0", "0", 0}, ExitCase{"failure_is_1", "1", 1},
                                           ExitCase{"any_other_status_comes_whole", "42", 42}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProcessContract, ChildGetsNoFtpLoginFromTheEnvironment) {
    SetEnv("FTP_USER", "login-user-93a1");
    SetEnv("FTP_PASSWORD", "login-pass-93a1");
    // The expected records are only "arg:x", so any further record from the probe fails the row.
    EXPECT_EQ(Run({ServerBytes("x")}), std::vector<std::string>{"arg:x"});
}

// The handle's number is given to the probe through QUENBRY_PROBE_LEAK. The expected records are
// again only "arg:x", so any extra record fails the row.
TEST_F(ProcessContract, ChildGetsNoHandleOfOurs) {
    const fs::path leak = dir_ / "leak.txt";
#ifdef _WIN32
    // bInheritHandle TRUE makes the handle inheritable, so only StartProcess itself can keep it
    // from the child.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE h = ::CreateFileW(leak.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    SetEnv("QUENBRY_PROBE_LEAK", std::to_string(reinterpret_cast<std::uintptr_t>(h)));
#else
    const int fd = ::open(leak.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);   // no O_CLOEXEC: inheritable
    ASSERT_GE(fd, 0);
    SetEnv("QUENBRY_PROBE_LEAK", std::to_string(fd));
#endif
    // The handle is closed only after Run, so it stays open for the child's whole life.
    const std::vector<std::string> records = Run({ServerBytes("x")});
#ifdef _WIN32
    ::CloseHandle(h);
#else
    ::close(fd);
#endif
    EXPECT_EQ(records, std::vector<std::string>{"arg:x"});
}

TEST_F(ProcessContract, WordWithANulByteIsNotStarted) {
    // A word containing NUL must be refused with -1 before any child runs, so report.bin must not
    // exist afterwards.
    EXPECT_EQ(Platform::Default().StartProcess(Probe(), {ServerBytes(std::string("a\0b", 3))}), -1);
    EXPECT_FALSE(fs::exists(report()));
}

TEST_F(ProcessContract, MissingProgramIsNotStarted) {
    // A path that does not exist and an empty path must both return -1.
    EXPECT_EQ(Platform::Default().StartProcess((dir_ / "no-such-program").string(), {}), -1);
    EXPECT_EQ(Platform::Default().StartProcess("", {}), -1);
}

}  // namespace
}  // namespace quenbry
