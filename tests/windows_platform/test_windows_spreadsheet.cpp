// OpenInSpreadsheet under Wine: a stand-in excel.exe registered in the prefix's App Paths, or none
// and no .csv association. The stand-in records its command line beside itself.
#include <gtest/gtest.h>

#include <shlwapi.h>

#include "platform/Platform.h"
#include "WinTestSupport.h"

namespace quenbry {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using wintest::Env;

constexpr const wchar_t* kAppPath = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\excel.exe";

// The .csv association the rows below register, under a class name of their own.
constexpr const wchar_t* kCsvClass = L"QuenbryTest.CsvViewer";

void Unregister() {
    ::RegDeleteTreeW(HKEY_CURRENT_USER, kAppPath);
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, kAppPath);
    ::RegDeleteTreeW(HKEY_CLASSES_ROOT, L".csv");
    ::RegDeleteTreeW(HKEY_CLASSES_ROOT, kCsvClass);
}

bool SetDefault(HKEY root, const std::wstring& path, const std::wstring& value) {
    HKEY key = nullptr;
    if (::RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    const LSTATUS set = ::RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);
    return set == ERROR_SUCCESS;
}

// .csv opened by program, the way a viewer's installer registers itself.
bool AssociateCsv(const fs::path& program) {
    return SetDefault(HKEY_CLASSES_ROOT, L".csv", kCsvClass) &&
           SetDefault(HKEY_CLASSES_ROOT, std::wstring(kCsvClass) + L"\\shell\\open\\command",
                      L"\"" + program.wstring() + L"\" \"%1\"");
}

bool Register(HKEY root, const fs::path& program) {
    HKEY key = nullptr;
    if (::RegCreateKeyExW(root, kAppPath, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS) return false;
    const std::wstring value = program.wstring();
    const LSTATUS set = ::RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);
    return set == ERROR_SUCCESS;
}

class Spreadsheet : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(Env(L"QUENBRY_EXCEL_STANDIN").empty()) << "run through run_under_wine.py";
        work_ = wintest::Scratch() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(work_ / "Office Root");
        excel_ = work_ / "Office Root" / "EXCEL.EXE";
        fs::copy_file(fs::path(Env(L"QUENBRY_EXCEL_STANDIN")), excel_);
        record_ = fs::path(excel_.wstring() + L".called.txt");
        csv_ = work_ / L"結果 2024.csv";
        wintest::WriteBytes(csv_, "a,b\r\n");
        Unregister();
    }
    void TearDown() override { Unregister(); }

    fs::path work_, excel_, record_, csv_;
};

struct RegisteredRow {
    const char* name;
    HKEY root;
};

class RegisteredExcel : public Spreadsheet, public ::testing::WithParamInterface<RegisteredRow> {};

TEST_P(RegisteredExcel, StartsWithTheCsvPathAsOneArgument) {
    ASSERT_TRUE(Register(GetParam().root, excel_));
    ASSERT_TRUE(Platform::Default().OpenInSpreadsheet(csv_));
    ASSERT_TRUE(wintest::AwaitFile(record_, 20s)) << "the stand-in did not start";
    const auto lines = wintest::Lines(wintest::ReadBytes(record_));
    std::vector<std::string> arguments;
    for (const auto& line : lines) {
        if (line.rfind("A:", 0) == 0) arguments.push_back(line.substr(2));
    }
    const std::u8string path = csv_.u8string();
    EXPECT_EQ(arguments, std::vector<std::string>{std::string(path.begin(), path.end())});
}

INSTANTIATE_TEST_SUITE_P(Registrations, RegisteredExcel,
                         ::testing::Values(RegisteredRow{"ForTheMachine", HKEY_LOCAL_MACHINE},
                                           RegisteredRow{"ForTheUser", HKEY_CURRENT_USER}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Spreadsheet, NoExcelAndNoCsvAssociationStartsNothing) {
    DWORD size = 0;
    const HRESULT hr = ::AssocQueryStringW(ASSOCF_INIT_IGNOREUNKNOWN, ASSOCSTR_EXECUTABLE, L".csv", L"open", nullptr, &size);
    ASSERT_FALSE((hr == S_OK || hr == S_FALSE) && size > 1) << "this prefix opens .csv files with a program";
    EXPECT_FALSE(Platform::Default().OpenInSpreadsheet(csv_));
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(fs::exists(record_));
}

struct AssociatedRow {
    const char* name;
    const wchar_t* file;      // the downloaded file's name, as SAVE_FILE gives it
    std::string bytes;
};

class CsvAssociation : public Spreadsheet, public ::testing::WithParamInterface<AssociatedRow> {};

// Without Excel the program that opens .csv files is started on the download, whatever the
// download's own name says it is: a "result.bat" from the server is a file to show, never a
// program to run.
TEST_P(CsvAssociation, WithoutExcelTheCsvProgramGetsTheFileAsOneArgument) {
    const fs::path viewer = work_ / "Csv Viewer" / "viewer.exe";
    fs::create_directories(viewer.parent_path());
    fs::copy_file(excel_, viewer);
    const fs::path viewerRecord(viewer.wstring() + L".called.txt");
    ASSERT_TRUE(AssociateCsv(viewer));
    const fs::path file = work_ / GetParam().file;
    const fs::path marker = work_ / "batch-ran.txt";
    std::string bytes = GetParam().bytes;
    if (const auto at = bytes.find("MARKER"); at != std::string::npos) {
        const std::u8string m = marker.u8string();
        bytes.replace(at, 6, std::string(m.begin(), m.end()));
    }
    wintest::WriteBytes(file, bytes);

    ASSERT_TRUE(Platform::Default().OpenInSpreadsheet(file));
    ASSERT_TRUE(wintest::AwaitFile(viewerRecord, 20s)) << "the .csv program did not start";
    std::vector<std::string> arguments;
    for (const auto& line : wintest::Lines(wintest::ReadBytes(viewerRecord))) {
        if (line.rfind("A:", 0) == 0) arguments.push_back(line.substr(2));
    }
    const std::u8string path = file.u8string();
    EXPECT_EQ(arguments, std::vector<std::string>{std::string(path.begin(), path.end())});
    EXPECT_FALSE(fs::exists(record_)) << "no Excel is registered, yet EXCEL.EXE ran";
    // A batch file run by its own type would have written the marker before the call returned.
    std::this_thread::sleep_for(1s);
    EXPECT_FALSE(fs::exists(marker)) << "the downloaded file ran as a program";
}

INSTANTIATE_TEST_SUITE_P(
    Downloads, CsvAssociation,
    ::testing::Values(AssociatedRow{"CsvWithBlanksAndJapanese", L"結果 2024.csv", "a,b\r\n"},
                      AssociatedRow{"BatchFileNamedBySaveFileIsShownNotRun", L"result.bat",
                                    "@echo ran> \"MARKER\"\r\n"},
                      AssociatedRow{"ProgramNamedBySaveFileIsShownNotRun", L"result.exe", "MZ not a program\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Spreadsheet, RegistrationOfAMissingProgramIsNoExcel) {
    ASSERT_TRUE(Register(HKEY_CURRENT_USER, work_ / "gone" / "EXCEL.EXE"));
    EXPECT_FALSE(Platform::Default().OpenInSpreadsheet(csv_));
}

}  // namespace
}  // namespace quenbry
