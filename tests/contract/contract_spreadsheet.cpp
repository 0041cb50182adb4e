// The contract of Platform::OpenInSpreadsheet, one table for every platform: the spreadsheet
// program gets the downloaded file as its one argument, with the FTP login out of its environment,
// and a download that the server named like a program (SAVE_FILE=result.bat) is a file to show,
// never a program to run. On Linux a recording stand-in "soffice" on PATH; under Wine the recording
// stand-in registered as Excel, or as the program for .csv files where there is no Excel.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "platform/Platform.h"
#include "support/TempDir.h"

namespace quenbry {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void WriteAll(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

std::string Utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

void SetEnv(const char* name, const char* value) {
#ifdef _WIN32
    ::_putenv_s(name, value ? value : "");
#else
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
#endif
}

// A recorded start: "A:" one line per argument, "E:" one per environment entry, then "END".
struct Started {
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
};

// What the stand-in wrote once it has written all of it; nothing after 20 s.
std::optional<Started> AwaitRecord(const fs::path& record) {
    for (int i = 0; i < 400; ++i) {
        const std::string text = test::ReadBytes(record);
#ifdef _WIN32
        const bool done = !text.empty();   // the stand-in writes its record in one go
#else
        const bool done = text.ends_with("END\n");
#endif
        if (done) {
            Started started;
            for (const std::string& line : test::Lines(text)) {
                if (line.rfind("A:", 0) == 0) started.arguments.push_back(line.substr(2));
                if (line.rfind("E:", 0) == 0) started.environment.push_back(line.substr(2));
            }
            return started;
        }
        std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
}

#ifndef _WIN32
fs::path ScratchOfThisProcess() {
    return fs::temp_directory_path() / ("quenbry-contract-sheet-" + std::to_string(::getpid()));
}

// The rows' folders go with the process when every test passed; a failure leaves them to look at.
class ScratchRemoval : public ::testing::Environment {
public:
    void TearDown() override {
        if (!::testing::UnitTest::GetInstance()->Passed()) return;
        std::error_code ec;
        fs::remove_all(ScratchOfThisProcess(), ec);
    }
};
[[maybe_unused]] ::testing::Environment* const kScratchRemoval =
    ::testing::AddGlobalTestEnvironment(new ScratchRemoval);
#endif

// A folder of the row's own, with blanks in its name.
fs::path RowFolder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
#ifdef _WIN32
    const char* scratch = std::getenv("QUENBRY_SCRATCH");
    fs::path base = scratch ? fs::path(scratch) : fs::temp_directory_path();
#else
    fs::path base = ScratchOfThisProcess();
#endif
    const fs::path folder = base / (std::string(info->test_suite_name()) + " " + info->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

#ifdef _WIN32
constexpr const wchar_t* kAppPath = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\excel.exe";
constexpr const wchar_t* kCsvClass = L"QuenbryContract.CsvViewer";

bool SetDefault(HKEY root, const std::wstring& key, const std::wstring& value) {
    HKEY opened = nullptr;
    if (::RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &opened, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    const LSTATUS set = ::RegSetValueExW(opened, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(opened);
    return set == ERROR_SUCCESS;
}

void Unregister() {
    ::RegDeleteTreeW(HKEY_CURRENT_USER, kAppPath);
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, kAppPath);
    ::RegDeleteTreeW(HKEY_CLASSES_ROOT, L".csv");
    ::RegDeleteTreeW(HKEY_CLASSES_ROOT, kCsvClass);
}
#endif

// The spreadsheet program of this platform, a stand-in that records its start; `asExcel` false
// puts it where a PC without Excel finds its .csv program (Windows; Linux has one way only).
class SpreadsheetStandIn {
public:
    SpreadsheetStandIn(const fs::path& folder, bool asExcel) {
#ifdef _WIN32
        const char* standin = std::getenv("QUENBRY_EXCEL_STANDIN");
        if (!standin) return;
        Unregister();
        program_ = folder / "Office Root" / (asExcel ? "EXCEL.EXE" : "viewer.exe");
        fs::create_directories(program_.parent_path());
        fs::copy_file(standin, program_);
        record_ = fs::path(program_.wstring() + L".called.txt");
        ready_ = asExcel ? SetDefault(HKEY_CURRENT_USER, kAppPath, program_.wstring())
                         : SetDefault(HKEY_CLASSES_ROOT, L".csv", kCsvClass) &&
                               SetDefault(HKEY_CLASSES_ROOT, std::wstring(kCsvClass) + L"\\shell\\open\\command",
                                          L"\"" + program_.wstring() + L"\" \"%1\"");
#else
        (void)asExcel;
        fs::create_directories(folder / "bin");
        record_ = folder / "record";
        program_ = folder / "bin" / "soffice";
        WriteAll(program_, "#!/bin/sh\n{ for a in \"$@\"; do printf 'A:%s\\n' \"$a\"; done; /usr/bin/env | /bin/sed 's/^/E:/';"
                           " printf 'END\\n'; } > '" + record_.string() + "'\n");
        fs::permissions(program_, fs::perms(0755));
        const char* path = std::getenv("PATH");
        oldPath_ = path ? path : "";
        SetEnv("PATH", (folder / "bin").c_str());
        ready_ = true;
#endif
    }
    ~SpreadsheetStandIn() {
#ifdef _WIN32
        Unregister();
#else
        SetEnv("PATH", oldPath_.c_str());
#endif
    }
    SpreadsheetStandIn(const SpreadsheetStandIn&) = delete;
    SpreadsheetStandIn& operator=(const SpreadsheetStandIn&) = delete;

    bool ready() const { return ready_; }
    const fs::path& record() const { return record_; }

private:
    fs::path program_, record_;
    std::string oldPath_;
    bool ready_ = false;
};

struct SheetRow {
    const char* name;
    const char* file;     // the download's name, as SAVE_FILE gives it
    bool asExcel;
};

void PrintTo(const SheetRow& row, std::ostream* os) { *os << row.name; }

class SpreadsheetContract : public ::testing::TestWithParam<SheetRow> {};

TEST_P(SpreadsheetContract, GetsTheFileAsOneArgumentWithoutTheLoginAndRunsNoDownload) {
    const SheetRow& row = GetParam();
    const fs::path folder = RowFolder();
    SpreadsheetStandIn standIn(folder, row.asExcel);
    ASSERT_TRUE(standIn.ready()) << "no stand-in for the spreadsheet (run through the test's launcher)";
    const fs::path marker = folder / "download-ran";
    const fs::path download = folder / "my results" / row.file;
    fs::create_directories(download.parent_path());
    // A download that would leave the marker if anything ran it as a program.
#ifdef _WIN32
    WriteAll(download, "@echo ran> \"" + Utf8(marker) + "\"\r\n");
#else
    WriteAll(download, "#!/bin/sh\ntouch '" + marker.string() + "'\n");
    fs::permissions(download, fs::perms(0755));
#endif

    SetEnv("FTP_USER", "contract-user-7d2a");
    SetEnv("FTP_PASSWORD", "contract-pass-7d2a");
    SetEnv("QUENBRY_CONTRACT_KEPT", "kept-7d2a");
    SetEnv("QUENBRY_STANDIN_ENVIRONMENT", "1");   // the Windows stand-in records its environment
    const bool started = Platform::Default().OpenInSpreadsheet(download);
    SetEnv("FTP_USER", nullptr);
    SetEnv("FTP_PASSWORD", nullptr);
    SetEnv("QUENBRY_CONTRACT_KEPT", nullptr);
    SetEnv("QUENBRY_STANDIN_ENVIRONMENT", nullptr);

    ASSERT_TRUE(started);
    const auto record = AwaitRecord(standIn.record());
    ASSERT_TRUE(record) << "the spreadsheet stand-in never ran";
    ASSERT_FALSE(record->arguments.empty());
    EXPECT_EQ(record->arguments.back(), Utf8(download)) << "the file is the last argument, whole";
    // Every argument before the file is an option of the spreadsheet's own, never a piece of the path.
    for (std::size_t k = 0; k + 1 < record->arguments.size(); ++k) {
        EXPECT_EQ(record->arguments[k].rfind("--", 0), 0u) << record->arguments[k];
    }
    bool kept = false;
    for (const std::string& entry : record->environment) {
        EXPECT_EQ(entry.find("contract-user-7d2a"), std::string::npos) << entry;
        EXPECT_EQ(entry.find("contract-pass-7d2a"), std::string::npos) << entry;
        kept = kept || entry == "QUENBRY_CONTRACT_KEPT=kept-7d2a";
    }
    EXPECT_TRUE(kept) << "the environment was not recorded, so the check above proves nothing";
    // Anything that ran the download would have done so before the stand-in's record was complete.
    std::this_thread::sleep_for(1s);
    EXPECT_FALSE(fs::exists(marker)) << "the download ran as a program";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SpreadsheetContract,
    ::testing::Values(SheetRow{"csv_with_blanks_in_its_path_is_one_argument", "result 1.csv", true},
                      SheetRow{"batch_file_named_by_save_file_is_shown_never_run", "result.bat", true},
                      SheetRow{"batch_file_without_excel_goes_to_the_csv_program_never_run", "result.bat", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quenbry
