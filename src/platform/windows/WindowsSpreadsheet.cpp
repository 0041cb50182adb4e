#include "platform/windows/WindowsSpreadsheet.h"

#include <objbase.h>
#include <oleauto.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <cstring>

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
    SystemLibrary shell32{L"shell32.dll"};
    SystemLibrary shlwapi{L"shlwapi.dll"};
    decltype(::CoInitializeEx)* CoInitializeEx = ole32.Get<decltype(::CoInitializeEx)>("CoInitializeEx");
    decltype(::CoUninitialize)* CoUninitialize = ole32.Get<decltype(::CoUninitialize)>("CoUninitialize");
    decltype(::CLSIDFromProgID)* CLSIDFromProgID = ole32.Get<decltype(::CLSIDFromProgID)>("CLSIDFromProgID");
    decltype(::CoCreateInstance)* CoCreateInstance = ole32.Get<decltype(::CoCreateInstance)>("CoCreateInstance");
    decltype(::VariantInit)* VariantInit = oleaut32.Get<decltype(::VariantInit)>("VariantInit");
    decltype(::VariantClear)* VariantClear = oleaut32.Get<decltype(::VariantClear)>("VariantClear");
    decltype(::SysStringLen)* SysStringLen = oleaut32.Get<decltype(::SysStringLen)>("SysStringLen");
    decltype(::ShellExecuteExW)* ShellExecuteExW = shell32.Get<decltype(::ShellExecuteExW)>("ShellExecuteExW");
    decltype(::AssocQueryStringW)* AssocQueryStringW = shlwapi.Get<decltype(::AssocQueryStringW)>("AssocQueryStringW");

    bool com() const { return CoInitializeEx && CoUninitialize && CLSIDFromProgID && CoCreateInstance; }
    bool automation() const { return com() && VariantInit && VariantClear && SysStringLen; }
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

bool StartExcel(const std::wstring& excel, const std::filesystem::path& csv) {
    std::wstring line = L"\"" + excel + L"\" " + QuoteArgument(csv.wstring());
    std::vector<wchar_t> environment = EnvironmentWithout(WithheldEnvironment());
    STARTUPINFOW info{};
    info.cb = sizeof info;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(excel.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                          environment.data(), nullptr, &info, &process)) {
        return false;
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return true;
}

bool HasCsvAssociation() {
    if (Shell().AssocQueryStringW == nullptr) return false;
    DWORD size = 0;
    const HRESULT hr = Shell().AssocQueryStringW(ASSOCF_INIT_IGNOREUNKNOWN, ASSOCSTR_EXECUTABLE, L".csv", L"open", nullptr, &size);
    return (hr == S_OK || hr == S_FALSE) && size > 1;
}

bool OpenAssociated(const std::filesystem::path& csv) {
    if (Shell().ShellExecuteExW == nullptr) return false;
    ComApartment com;   // ShellExecuteEx may hand the work to a shell extension
    const std::wstring file = csv.wstring();
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = file.c_str();
    info.nShow = SW_SHOWNORMAL;
    return Shell().ShellExecuteExW(&info) != FALSE;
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
    const std::wstring excel = FindExcel();
    if (!excel.empty()) return StartExcel(excel, full);
    if (!HasCsvAssociation()) return false;
    return OpenAssociated(full);
}

}  // namespace quenbry::win
