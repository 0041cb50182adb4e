#include "platform/windows/WindowsSpreadsheet.h"

#include <objbase.h>
#include <oleauto.h>
#include <shlwapi.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "platform/CsvCharset.h"
#include "platform/windows/WinHandles.h"
#include "platform/windows/WindowsProcess.h"

namespace quenbry::win {

namespace {

constexpr const wchar_t* kAppPath = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\excel.exe";

// The COM and shell libraries serve only the end of a run, and loading them (with what they pull
// in) at start would delay the window's first paint; they are loaded from the system folder the
// first time a run gets here and kept for the life of the program, so COM never outlives them.
class SystemLibrary {
public:
    explicit SystemLibrary(const wchar_t* name) : module_(::LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {}

    // The function, or null when the library or the function is missing.
    template <typename F>
    F* Get(const char* name) const {
        if (module_ == nullptr) return nullptr;
        const FARPROC found = ::GetProcAddress(module_, name);
        F* function = nullptr;
        static_assert(sizeof function == sizeof found);
        std::memcpy(&function, &found, sizeof function);   // one function pointer type to another
        return function;
    }

private:
    HMODULE module_;
};

struct ShellApi {
    SystemLibrary ole32{L"ole32.dll"};
    SystemLibrary oleaut32{L"oleaut32.dll"};
    SystemLibrary shlwapi{L"shlwapi.dll"};
    decltype(::CoInitializeEx)* CoInitializeEx = ole32.Get<decltype(::CoInitializeEx)>("CoInitializeEx");
    decltype(::CoUninitialize)* CoUninitialize = ole32.Get<decltype(::CoUninitialize)>("CoUninitialize");
    decltype(::CLSIDFromProgID)* CLSIDFromProgID = ole32.Get<decltype(::CLSIDFromProgID)>("CLSIDFromProgID");
    decltype(::CoCreateInstance)* CoCreateInstance = ole32.Get<decltype(::CoCreateInstance)>("CoCreateInstance");
    decltype(::VariantInit)* VariantInit = oleaut32.Get<decltype(::VariantInit)>("VariantInit");
    decltype(::VariantClear)* VariantClear = oleaut32.Get<decltype(::VariantClear)>("VariantClear");
    decltype(::SysStringLen)* SysStringLen = oleaut32.Get<decltype(::SysStringLen)>("SysStringLen");
    decltype(::SysAllocString)* SysAllocString = oleaut32.Get<decltype(::SysAllocString)>("SysAllocString");
    decltype(::SafeArrayCreateVector)* SafeArrayCreateVector =
        oleaut32.Get<decltype(::SafeArrayCreateVector)>("SafeArrayCreateVector");
    decltype(::SafeArrayPutElement)* SafeArrayPutElement =
        oleaut32.Get<decltype(::SafeArrayPutElement)>("SafeArrayPutElement");
    decltype(::AssocQueryStringW)* AssocQueryStringW = shlwapi.Get<decltype(::AssocQueryStringW)>("AssocQueryStringW");

    bool com() const { return CoInitializeEx && CoUninitialize && CLSIDFromProgID && CoCreateInstance; }
    bool automation() const { return com() && VariantInit && VariantClear && SysStringLen; }
    bool calls() const { return automation() && SysAllocString && SafeArrayCreateVector && SafeArrayPutElement; }
};

const ShellApi& Shell() {
    static const ShellApi api;
    return api;
}

bool IsFile(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::wstring Unquoted(std::wstring path) {
    if (path.size() >= 2 && path.front() == L'"' && path.back() == L'"') path = path.substr(1, path.size() - 2);
    return path;
}

std::wstring RegisteredAppPath(HKEY root) {
    DWORD size = 0;
    // RRF_RT_REG_SZ takes an expandable value too and expands it (asking for REG_EXPAND_SZ itself
    // is refused unless expansion is off).
    const DWORD flags = RRF_RT_REG_SZ;
    if (::RegGetValueW(root, kAppPath, nullptr, flags, nullptr, nullptr, &size) != ERROR_SUCCESS || size < 2) {
        return {};
    }
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    DWORD got = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    if (::RegGetValueW(root, kAppPath, nullptr, flags, nullptr, value.data(), &got) != ERROR_SUCCESS) return {};
    value.resize(wcsnlen(value.c_str(), value.size()));
    value = Unquoted(value);
    return IsFile(value) ? value : std::wstring();
}

class ComApartment {
public:
    ComApartment() {
        if (!Shell().com()) return;
        const HRESULT hr = Shell().CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        // Initialised already in another model: usable as it is, and not ours to end.
        usable_ = SUCCEEDED(hr) || hr == RPC_E_CHANGED_MODE;
        owned_ = SUCCEEDED(hr);
    }
    ~ComApartment() {
        if (owned_) Shell().CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    bool usable() const { return usable_; }

private:
    bool usable_ = false;
    bool owned_ = false;
};

struct Release {
    void operator()(IUnknown* p) const noexcept { p->Release(); }
};

// Asks a running automation Excel for its folder; nothing else is called on it, and releasing it
// lets the hidden Excel end.
std::wstring AutomationPath() {
    const ShellApi& api = Shell();
    if (!api.automation()) return {};
    ComApartment com;
    if (!com.usable()) return {};
    CLSID clsid{};
    if (FAILED(api.CLSIDFromProgID(L"Excel.Application", &clsid))) return {};
    IDispatch* raw = nullptr;
    if (FAILED(api.CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, reinterpret_cast<void**>(&raw))) ||
        raw == nullptr) {
        return {};
    }
    std::unique_ptr<IDispatch, Release> excel(raw);
    OLECHAR name[] = L"Path";
    LPOLESTR names[] = {name};
    DISPID id = 0;
    if (FAILED(excel->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id))) return {};
    DISPPARAMS none{};
    VARIANT value;
    api.VariantInit(&value);
    if (FAILED(excel->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr))) {
        return {};
    }
    std::wstring folder;
    if (value.vt == VT_BSTR && value.bstrVal != nullptr) folder.assign(value.bstrVal, api.SysStringLen(value.bstrVal));
    api.VariantClear(&value);
    if (folder.empty()) return {};
    if (folder.back() != L'\\') folder += L'\\';
    const std::wstring program = folder + L"EXCEL.EXE";
    return IsFile(program) ? program : std::wstring();
}

// ---- Excel through its automation interface ----

// Excel's own constants (XlTextParsingType, XlTextQualifier, XlColumnDataType).
constexpr int kXlDelimited = 1;
constexpr int kXlTextQualifierDoubleQuote = 1;
constexpr int kXlYMDFormat = 5;
constexpr int kCodePageShiftJis = 932;
constexpr int kCodePageUtf8 = 65001;
// Excel's format codes, the same in every language of Excel when set through NumberFormat.
constexpr const wchar_t* kSecondsFormat = L"yyyy/mm/dd hh:mm:ss";

// A VARIANT that clears itself.
class Variant {
public:
    Variant() { Shell().VariantInit(&v_); }
    ~Variant() { Shell().VariantClear(&v_); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    static Variant Int(int value) {
        Variant v;
        v.v_.vt = VT_I4;
        v.v_.lVal = value;
        return v;
    }
    static Variant Bool(bool value) {
        Variant v;
        v.v_.vt = VT_BOOL;
        v.v_.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
        return v;
    }
    static Variant Text(const std::wstring& value) {
        Variant v;
        v.v_.bstrVal = Shell().SysAllocString(value.c_str());
        if (v.v_.bstrVal != nullptr) v.v_.vt = VT_BSTR;
        return v;
    }
    // An argument left out, as a caller without a value for it passes it.
    static Variant Missing() {
        Variant v;
        v.v_.vt = VT_ERROR;
        v.v_.scode = DISP_E_PARAMNOTFOUND;
        return v;
    }
    // A one-dimensional array of VARIANTs holding ints, as Excel takes FieldInfo's pairs.
    static Variant Ints(std::initializer_list<int> values) {
        Variant v;
        SAFEARRAY* array = Shell().SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(values.size()));
        if (array == nullptr) return v;
        v.v_.vt = VT_ARRAY | VT_VARIANT;
        v.v_.parray = array;
        LONG at = 0;
        for (int value : values) {
            Variant item = Int(value);
            Shell().SafeArrayPutElement(array, &at, &item.v_);
            ++at;
        }
        return v;
    }
    // An array of one VARIANT holding inner.
    static Variant ArrayOf(const Variant& inner) {
        Variant v;
        SAFEARRAY* array = Shell().SafeArrayCreateVector(VT_VARIANT, 0, 1);
        if (array == nullptr) return v;
        v.v_.vt = VT_ARRAY | VT_VARIANT;
        v.v_.parray = array;
        LONG at = 0;
        Shell().SafeArrayPutElement(array, &at, const_cast<VARIANT*>(&inner.v_));   // copied in
        return v;
    }
    Variant(Variant&& other) noexcept : v_(other.v_) { other.v_.vt = VT_EMPTY; }

    VARIANT* get() { return &v_; }
    IDispatch* object() const { return v_.vt == VT_DISPATCH ? v_.pdispVal : nullptr; }
    bool empty() const { return v_.vt == VT_EMPTY; }

private:
    VARIANT v_;
};

// One late-bound call: the member `name` of object, with args in their written order (IDispatch
// takes them last first). A property is set with its value as the one argument.
HRESULT Invoke(IDispatch* object, const wchar_t* name, WORD kind, std::vector<Variant*> args, VARIANT* result) {
    if (object == nullptr) return E_POINTER;
    std::wstring member = name;
    LPOLESTR names[] = {member.data()};
    DISPID id = 0;
    HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) return hr;
    std::vector<VARIANT> reversed;
    for (auto it = args.rbegin(); it != args.rend(); ++it) reversed.push_back(*(*it)->get());   // shallow: args own them
    DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    DISPID put = DISPID_PROPERTYPUT;
    if (kind == DISPATCH_PROPERTYPUT) {
        params.rgdispidNamedArgs = &put;
        params.cNamedArgs = 1;
    }
    return object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, kind, &params, result, nullptr, nullptr);
}

HRESULT Put(IDispatch* object, const wchar_t* name, Variant value) {
    return Invoke(object, name, DISPATCH_PROPERTYPUT, {&value}, nullptr);
}

// The object a property or method returns; null when the call failed or gave no object.
bool GetDispatch(IDispatch* object, const wchar_t* name, std::vector<Variant*> args, Variant& out) {
    return SUCCEEDED(Invoke(object, name, DISPATCH_PROPERTYGET | DISPATCH_METHOD, std::move(args), out.get())) &&
           out.object() != nullptr;
}

// Opens csv in a new Excel through automation: comma-separated, in the file's code page, the first
// column read as year/month/day dates and shown to the second, then the window handed to the
// operator. false when Excel cannot be driven or a step fails; an Excel started here is then
// closed again, so the caller can start Excel on the file as before.
bool OpenThroughAutomation(const std::filesystem::path& csv) {
    const ShellApi& api = Shell();
    if (!api.calls()) return false;
    ComApartment com;
    if (!com.usable()) return false;
    CLSID clsid{};
    if (FAILED(api.CLSIDFromProgID(L"Excel.Application", &clsid))) return false;
    IDispatch* raw = nullptr;
    if (FAILED(api.CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER | CLSCTX_INPROC_SERVER, IID_IDispatch,
                                    reinterpret_cast<void**>(&raw))) ||
        raw == nullptr) {
        return false;
    }
    std::unique_ptr<IDispatch, Release> excel(raw);
    const auto abandon = [&] {
        // Hidden and unwanted: closed without asking about the half-opened workbook.
        Put(excel.get(), L"DisplayAlerts", Variant::Bool(false));
        Variant none;
        Invoke(excel.get(), L"Quit", DISPATCH_METHOD, {}, none.get());
        return false;
    };

    Variant workbooks;
    if (!GetDispatch(excel.get(), L"Workbooks", {}, workbooks)) return abandon();
    const int codePage = CsvFileCharset(csv) == CsvCharset::Utf8 ? kCodePageUtf8 : kCodePageShiftJis;
    // Filename, Origin, StartRow, DataType, TextQualifier, ConsecutiveDelimiter, Tab, Semicolon,
    // Comma, Space, Other, OtherChar, FieldInfo.
    Variant filename = Variant::Text(csv.wstring());
    Variant origin = Variant::Int(codePage);
    Variant startRow = Variant::Int(1);
    Variant dataType = Variant::Int(kXlDelimited);
    Variant qualifier = Variant::Int(kXlTextQualifierDoubleQuote);
    Variant consecutive = Variant::Bool(false);
    Variant tab = Variant::Bool(false);
    Variant semicolon = Variant::Bool(false);
    Variant comma = Variant::Bool(true);
    Variant space = Variant::Bool(false);
    Variant other = Variant::Bool(false);
    Variant otherChar = Variant::Missing();
    Variant firstColumnAsDate = Variant::Ints({1, kXlYMDFormat});
    Variant fieldInfo = Variant::ArrayOf(firstColumnAsDate);
    Variant opened;
    if (filename.empty() || fieldInfo.empty() ||
        FAILED(Invoke(workbooks.object(), L"OpenText", DISPATCH_METHOD,
                      {&filename, &origin, &startRow, &dataType, &qualifier, &consecutive, &tab, &semicolon, &comma,
                       &space, &other, &otherChar, &fieldInfo},
                      opened.get()))) {
        return abandon();
    }
    Variant sheet;
    Variant column;
    Variant first = Variant::Int(1);
    if (!GetDispatch(excel.get(), L"ActiveSheet", {}, sheet) || !GetDispatch(sheet.object(), L"Columns", {&first}, column) ||
        FAILED(Put(column.object(), L"NumberFormat", Variant::Text(kSecondsFormat)))) {
        return abandon();
    }
    Variant fitted;
    // Wide enough for the seconds; a column left narrow shows "#####" but is no failure.
    Invoke(column.object(), L"AutoFit", DISPATCH_METHOD, {}, fitted.get());
    if (FAILED(Put(excel.get(), L"Visible", Variant::Bool(true)))) return abandon();
    // Excel stays open for the operator once the last reference here is released.
    Put(excel.get(), L"UserControl", Variant::Bool(true));
    return true;
}

// Starts program with csv as its one argument, without the FTP login in its environment.
bool StartWithFile(const std::wstring& program, const std::filesystem::path& csv) {
    std::wstring line = L"\"" + program + L"\" " + QuoteArgument(csv.wstring());
    std::vector<wchar_t> environment = EnvironmentWithout(WithheldEnvironment());
    STARTUPINFOW info{};
    info.cb = sizeof info;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                          environment.data(), nullptr, &info, &process)) {
        return false;
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return true;
}

// The program Windows opens .csv files with, asked for ".csv" itself: never for the downloaded
// file's own type, which the server's SAVE_FILE decides (a "result.bat" would run as a batch file).
std::wstring CsvProgram() {
    if (Shell().AssocQueryStringW == nullptr) return {};
    DWORD size = 0;
    HRESULT hr = Shell().AssocQueryStringW(ASSOCF_INIT_IGNOREUNKNOWN, ASSOCSTR_EXECUTABLE, L".csv", L"open", nullptr, &size);
    if ((hr != S_OK && hr != S_FALSE) || size <= 1) return {};
    std::wstring program(size, L'\0');
    hr = Shell().AssocQueryStringW(ASSOCF_INIT_IGNOREUNKNOWN, ASSOCSTR_EXECUTABLE, L".csv", L"open", program.data(), &size);
    if (hr != S_OK) return {};
    program.resize(wcsnlen(program.c_str(), program.size()));
    program = Unquoted(program);
    return IsFile(program) ? program : std::wstring();
}

}  // namespace

std::wstring FindExcel() {
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        std::wstring path = RegisteredAppPath(root);
        if (!path.empty()) return path;
    }
    return AutomationPath();
}

bool OpenInSpreadsheet(const std::filesystem::path& csv) {
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(csv, ec);
    if (ec) return false;
    if (OpenThroughAutomation(full)) return true;
    const std::wstring excel = FindExcel();
    if (!excel.empty()) return StartWithFile(excel, full);
    const std::wstring viewer = CsvProgram();
    return !viewer.empty() && StartWithFile(viewer, full);
}

}  // namespace quenbry::win
