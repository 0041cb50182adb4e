// OpenInSpreadsheet under Wine: a stand-in excel.exe registered in the prefix's App Paths, a
// recording automation server registered as Excel.Application, a stand-in viewer registered for
// .csv, or none of them. The stand-ins record their command lines and calls beside themselves.
#include <gtest/gtest.h>

#include <shlwapi.h>

#include "platform/Platform.h"
#include "WinTestSupport.h"
#include "support/TempDir.h"

namespace quenbry {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using wintest::Env;

// Register writes the App Paths entry for excel.exe under either HKEY_CURRENT_USER or
// HKEY_LOCAL_MACHINE, and these tests use both.
constexpr const wchar_t* kAppPath = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\excel.exe";

// The .csv association the rows below register, under a class name of their own.
constexpr const wchar_t* kCsvClass = L"QuenbryTest.CsvViewer";

// Removes every registration these tests make: both App Paths roots, the .csv association with its
// class, and the automation server's ProgID and class. Failures, such as a key that does not
// exist, are ignored, so this can run both before and after each test.
void Unregister() {
    ::RegDeleteTreeW(HKEY_CURRENT_USER, kAppPath);
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, kAppPath);
    ::RegDeleteTreeW(HKEY_CLASSES_ROOT, L".csv");
    ::RegDeleteTreeW(HKEY_CLASSES_ROOT, kCsvClass);
    ::RegDeleteTreeW(HKEY_CLASSES_ROOT, L"Excel.Application");
    ::RegDeleteTreeW(HKEY_CLASSES_ROOT, L"CLSID\\{6C0E8F3A-5B1D-4E47-9B2C-8A1F3D7E9C41}");
}

// Creates the key if needed and sets its default value as REG_SZ. The size counts the terminating
// null in bytes, so "abc" gives (3 + 1) * 2 = 8. Returns false if either step fails; once the key
// is open it is closed either way.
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
    // The second key is written only if the first succeeded. In the open command both the program
    // and "%1" are quoted, so paths with blanks stay one word each.
    return SetDefault(HKEY_CLASSES_ROOT, L".csv", kCsvClass) &&
           SetDefault(HKEY_CLASSES_ROOT, std::wstring(kCsvClass) + L"\\shell\\open\\command",
                      L"\"" + program.wstring() + L"\" \"%1\"");
}

bool Register(HKEY root, const fs::path& program) {
    HKEY key = nullptr;
    // This is SetDefault with kAppPath: the default value is the program's full path, unquoted.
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
        // A CSV name with a blank and Japanese characters, so that quoting and non-ASCII paths are
        // both exercised.
        csv_ = work_ / L"結果 2024.csv";
        wintest::WriteBytes(csv_, "a,b\r\n");
        // Unregistering in SetUp too means a registration already present in the prefix cannot
        // change this test's outcome.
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
    const auto lines = wintest::Lines(test::ReadBytes(record_));
    std::vector<std::string> arguments;
    for (const auto& line : lines) {
        if (line.rfind("A:", 0) == 0) arguments.push_back(line.substr(2));
    }
    const std::u8string path = csv_.u8string();
    // Exactly one argument equal to the whole path shows it was passed as one quoted word, blank
    // included.
    EXPECT_EQ(arguments, std::vector<std::string>{std::string(path.begin(), path.end())});
}

INSTANTIATE_TEST_SUITE_P(Registrations, RegisteredExcel,
                         ::testing::Values(RegisteredRow{"ForTheMachine", HKEY_LOCAL_MACHINE},
                                           RegisteredRow{"ForTheUser", HKEY_CURRENT_USER}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Spreadsheet, NoExcelAndNoCsvAssociationStartsNothing) {
    DWORD size = 0;
    const HRESULT hr = ::AssocQueryStringW(ASSOCF_INIT_IGNOREUNKNOWN, ASSOCSTR_EXECUTABLE, L".csv", L"open", nullptr, &size);
    // S_OK or S_FALSE with a size above 1 means a non-empty executable name was found, since the
    // size counts the terminating null. The test is meaningless in such a prefix, so it stops.
    ASSERT_FALSE((hr == S_OK || hr == S_FALSE) && size > 1) << "this prefix opens .csv files with a program";
    EXPECT_FALSE(Platform::Default().OpenInSpreadsheet(csv_));
    // Half a second gives a start that should not have happened time to write its record.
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
        // The six characters of "MARKER" are replaced by the marker's full path. The batch row, if
        // run, would then create a file this test checks for.
        bytes.replace(at, 6, std::string(m.begin(), m.end()));
    }
    wintest::WriteBytes(file, bytes);

    ASSERT_TRUE(Platform::Default().OpenInSpreadsheet(file));
    ASSERT_TRUE(wintest::AwaitFile(viewerRecord, 20s)) << "the .csv program did not start";
    std::vector<std::string> arguments;
    for (const auto& line : wintest::Lines(test::ReadBytes(viewerRecord))) {
        if (line.rfind("A:", 0) == 0) arguments.push_back(line.substr(2));
    }
    const std::u8string path = file.u8string();
    EXPECT_EQ(arguments, std::vector<std::string>{std::string(path.begin(), path.end())});
    // No App Paths entry exists, so any start must have come through the .csv association.
    EXPECT_FALSE(fs::exists(record_)) << "no Excel is registered, yet EXCEL.EXE ran";
    // A batch file run by its own type would have written the marker before the call returned.
    std::this_thread::sleep_for(1s);
    EXPECT_FALSE(fs::exists(marker)) << "the downloaded file ran as a program";
}

// Each file keeps the name SAVE_FILE gave it. The .bat would create the marker if run, and the
// .exe begins like a program but is not one.
INSTANTIATE_TEST_SUITE_P(
    Downloads, CsvAssociation,
    ::testing::Values(AssociatedRow{"CsvWithBlanksAndJapanese", L"結果 2024.csv", "a,b\r\n"},
                      AssociatedRow{"BatchFileNamedBySaveFileIsShownNotRun", L"result.bat",
                                    "@echo ran> \"MARKER\"\r\n"},
                      AssociatedRow{"ProgramNamedBySaveFileIsShownNotRun", L"result.exe", "MZ not a program\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Excel through its automation interface ----

constexpr const wchar_t* kStandInClass = L"{6C0E8F3A-5B1D-4E47-9B2C-8A1F3D7E9C41}";

// The recording automation server as Excel.Application, from a copy of its own (each row's calls
// go beside that copy).
bool RegisterAutomation(const fs::path& dll) {
    const std::wstring clsid = std::wstring(L"CLSID\\") + kStandInClass;
    HKEY key = nullptr;
    if (!SetDefault(HKEY_CLASSES_ROOT, L"Excel.Application\\CLSID", kStandInClass) ||
        !SetDefault(HKEY_CLASSES_ROOT, clsid + L"\\InprocServer32", dll.wstring()) ||
        ::RegOpenKeyExW(HKEY_CLASSES_ROOT, (clsid + L"\\InprocServer32").c_str(), 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) {
        return false;
    }
    const std::wstring model = L"Apartment";
    const LSTATUS set = ::RegSetValueExW(key, L"ThreadingModel", 0, REG_SZ, reinterpret_cast<const BYTE*>(model.c_str()),
                                         static_cast<DWORD>((model.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);
    return set == ERROR_SUCCESS;
}

// Sets a variable for the scope's lifetime and removes it at the end, even when an ASSERT leaves
// the test early. A null value leaves it unset.
class EnvVar {
public:
    EnvVar(const wchar_t* name, const wchar_t* value) : name_(name) { ::SetEnvironmentVariableW(name, value); }
    ~EnvVar() { ::SetEnvironmentVariableW(name_, nullptr); }

private:
    const wchar_t* name_;
};

struct AutomationRow {
    const char* name;
    std::string bytes;               // the CSV
    const wchar_t* failAt;           // the stand-in's QUENBRY_AUTOMATION_FAIL; empty: none
    std::vector<std::string> calls;  // "<path>" stands for the CSV's path
    bool excelStarted;               // EXCEL.EXE started on the path afterwards
};

// gtest prints only the row's name in messages, instead of the struct's raw bytes.
void PrintTo(const AutomationRow& row, std::ostream* os) { *os << row.name; }

class ExcelAutomation : public Spreadsheet, public ::testing::WithParamInterface<AutomationRow> {};

// Checks the exact sequence of calls the automation server recorded, then whether EXCEL.EXE was
// also started on the path, and finally that the CSV itself was not rewritten.
TEST_P(ExcelAutomation, OpensTheCsvWithItsCodePageAndSecondsOrStartsExcelOnThePath) {
    const AutomationRow& row = GetParam();
    ASSERT_FALSE(Env(L"QUENBRY_AUTOMATION_STANDIN").empty()) << "run through run_under_wine.py";
    // One DLL copy per row, so each row's calls go to its own calls file, named after the DLL with
    // ".calls.txt".
    const fs::path dll = work_ / (std::string("automation-") + row.name + ".dll");
    fs::copy_file(fs::path(Env(L"QUENBRY_AUTOMATION_STANDIN")), dll);
    const fs::path calls(dll.wstring() + L".calls.txt");
    ASSERT_TRUE(RegisterAutomation(dll));
    ASSERT_TRUE(Register(HKEY_LOCAL_MACHINE, excel_));   // Excel is there too, for the way back
    wintest::WriteBytes(csv_, row.bytes);
    // An empty failAt passes nullptr, which leaves the variable unset, so no call fails.
    const EnvVar fail(L"QUENBRY_AUTOMATION_FAIL", *row.failAt ? row.failAt : nullptr);

    ASSERT_TRUE(Platform::Default().OpenInSpreadsheet(csv_));

    const std::u8string u8 = csv_.u8string();
    const std::string path(u8.begin(), u8.end());
    std::vector<std::string> expected;
    for (std::string call : row.calls) {
        // Only the first "<path>" in each call, six characters long, is replaced by the CSV's
        // UTF-8 path.
        if (const auto at = call.find("<path>"); at != std::string::npos) call.replace(at, 6, path);
        expected.push_back(call);
    }
    // The whole list is compared, so an extra call, a missing one or a change of order fails the
    // row.
    EXPECT_EQ(wintest::Lines(test::ReadBytes(calls)), expected);
    if (row.excelStarted) {
        ASSERT_TRUE(wintest::AwaitFile(record_, 20s)) << "Excel was not started on the path";
        std::vector<std::string> arguments;
        for (const auto& line : wintest::Lines(test::ReadBytes(record_))) {
            if (line.rfind("A:", 0) == 0) arguments.push_back(line.substr(2));
        }
        EXPECT_EQ(arguments, std::vector<std::string>{path});
    } else {
        // When Excel must not start, the test waits half a second first, since a start would need
        // that long to write its record.
        std::this_thread::sleep_for(500ms);
        EXPECT_FALSE(fs::exists(record_)) << "Excel was started a second time, on the path";
    }
    EXPECT_EQ(test::ReadBytes(csv_), row.bytes) << "the CSV was changed";
}

const std::string kUtf8Csv = "\xE6\x97\xA5\xE6\x99\x82,CH1\r\n2024/03/05 08:00:01,1\r\n";   // 日時 in UTF-8
const std::string kSjisCsv = "\x93\xFA\x8E\x9E,CH1\r\n2024/03/05 08:00:01,1\r\n";          // 日時 in Shift_JIS
// The expected OpenText recording is split around its code page, so one template serves every row.
const std::string kOpenText = "Workbooks.OpenText(s:<path>, i:";
const std::string kOpenTextRest =
    ", i:1, i:1, i:1, b:false, b:false, b:false, b:true, b:false, b:false, missing, [[i:1, i:5]])";
// After opening, the first column gets a date-and-time format with seconds and is auto-fitted.
// Excel is then made visible and handed to the user.
const std::vector<std::string> kShown = {"Application.ActiveSheet()", "Worksheet.Columns(i:1)",
                                         "Range.NumberFormat=s:yyyy/mm/dd hh:mm:ss", "Range.AutoFit()",
                                         "Application.Visible=b:true", "Application.UserControl=b:true"};
// After a refused call, alerts are turned off and that Excel is quit.
const std::vector<std::string> kGivenUp = {"Application.DisplayAlerts=b:false", "Application.Quit()"};

// For example, Calls(932, kGivenUp) gives the create, the Workbooks call, OpenText with i:932,
// then the two give-up calls.
std::vector<std::string> Calls(int codePage, std::vector<std::string> after) {
    std::vector<std::string> calls = {"Application.Create", "Application.Workbooks()",
                                      kOpenText + std::to_string(codePage) + kOpenTextRest};
    calls.insert(calls.end(), after.begin(), after.end());
    return calls;
}

// The UTF-8 CSV opens with 65001 and the Shift_JIS one with 932. When OpenText is refused, the
// give-up calls follow it directly. When NumberFormat is refused, every call up to and including
// that setter is recorded first. In both failure rows, EXCEL.EXE is then started on the path.
INSTANTIATE_TEST_SUITE_P(
    Rows, ExcelAutomation,
    ::testing::Values(
        AutomationRow{"utf8_csv_opens_in_code_page_65001_with_seconds_shown", kUtf8Csv, L"", Calls(65001, kShown), false},
        AutomationRow{"shift_jis_csv_opens_in_code_page_932_with_seconds_shown", kSjisCsv, L"", Calls(932, kShown), false},
        AutomationRow{"open_text_refused_closes_that_excel_and_starts_excel_on_the_path", kSjisCsv,
                      L"Workbooks.OpenText", Calls(932, kGivenUp), true},
        AutomationRow{"number_format_refused_closes_that_excel_and_starts_excel_on_the_path", kUtf8Csv,
                      L"Range.NumberFormat",
                      Calls(65001, {"Application.ActiveSheet()", "Worksheet.Columns(i:1)",
                                    "Range.NumberFormat=s:yyyy/mm/dd hh:mm:ss", kGivenUp[0], kGivenUp[1]}),
                      true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Spreadsheet, RegistrationOfAMissingProgramIsNoExcel) {
    // An App Paths entry whose program does not exist counts as no Excel, and no .csv association
    // is registered either.
    ASSERT_TRUE(Register(HKEY_CURRENT_USER, work_ / "gone" / "EXCEL.EXE"));
    EXPECT_FALSE(Platform::Default().OpenInSpreadsheet(csv_));
}

}  // namespace
}  // namespace quenbry
