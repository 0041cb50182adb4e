// Stands in for Excel's automation interface: an in-process server that the tests register as
// "Excel.Application" in their Wine prefix. Each call on its objects (the application, Workbooks,
// the active sheet, a range of columns) is appended, as one UTF-8 line, to
// <this DLL's path>.calls.txt:
//   Workbooks.OpenText(s:Z:\...\result.csv, i:932, ..., [[i:1, i:5]])
//   Range.NumberFormat=s:yyyy/mm/dd hh:mm:ss
// A call whose "Object.Member" the environment variable QUENBRY_AUTOMATION_FAIL names fails with
// E_FAIL (after it is recorded), as a broken or refusing Excel would.
#include <windows.h>
#include <oleauto.h>

#include <atomic>
#include <iterator>
#include <string>

namespace {

HMODULE g_module = nullptr;
// Raised in Object's constructor and lowered in its destructor; DllCanUnloadNow refuses unloading
// while it is above zero.
std::atomic<long> g_objects{0};

// {6C0E8F3A-5B1D-4E47-9B2C-8A1F3D7E9C41}: the stand-in's class, never Excel's.
constexpr CLSID kStandInClass = {0x6c0e8f3a, 0x5b1d, 0x4e47, {0x9b, 0x2c, 0x8a, 0x1f, 0x3d, 0x7e, 0x9c, 0x41}};

// With length -1 the text is taken as null-terminated and the size counts the terminator, which is
// then popped: L"Path" gives n=5 and "Path". With an explicit length, as for a BSTR, no terminator
// is counted.
std::string Utf8(const wchar_t* text, int length = -1) {
    if (text == nullptr) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n : 0, '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), n, nullptr, nullptr);
    if (length < 0 && !out.empty()) out.pop_back();   // the terminator
    return out;
}

// Opens, appends and closes on each call, so a line is in the file as soon as the call returns and
// a test can read it while the DLL is loaded. A module path that fills the buffer, or any failure
// to open, drops the line.
void Record(const std::string& line) {
    wchar_t self[MAX_PATH * 2];
    const DWORD n = GetModuleFileNameW(g_module, self, MAX_PATH * 2);
    if (n == 0 || n >= MAX_PATH * 2) return;
    const std::wstring path = std::wstring(self) + L".calls.txt";
    HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    const std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

// An argument becomes a typed token; a one-dimensional VARIANT array is described item by item,
// recursively, so an array holding the array {1, 5} reads "[[i:1, i:5]]". The bounds start as 0
// and -1, so bounds that cannot be read give "[]".
std::string Describe(const VARIANT& v) {
    if (v.vt == (VT_ARRAY | VT_VARIANT) && v.parray != nullptr) {
        LONG low = 0, high = -1;
        SafeArrayGetLBound(v.parray, 1, &low);
        SafeArrayGetUBound(v.parray, 1, &high);
        std::string out = "[";
        for (LONG k = low; k <= high; ++k) {
            VARIANT item;
            VariantInit(&item);
            SafeArrayGetElement(v.parray, &k, &item);
            if (k != low) out += ", ";
            out += Describe(item);
            VariantClear(&item);
        }
        return out + "]";
    }
    switch (v.vt) {
        case VT_BSTR: return "s:" + Utf8(v.bstrVal, static_cast<int>(SysStringLen(v.bstrVal)));
        case VT_I4: return "i:" + std::to_string(v.lVal);
        case VT_I2: return "i:" + std::to_string(v.iVal);
        case VT_BOOL: return v.boolVal ? "b:true" : "b:false";
        // An omitted optional argument arrives as VT_ERROR carrying DISP_E_PARAMNOTFOUND.
        case VT_ERROR: return v.scode == DISP_E_PARAMNOTFOUND ? "missing" : "error";
        default: return "vt:" + std::to_string(v.vt);
    }
}

// The members each object knows; their DISPIDs are their places here, from 1.
const wchar_t* const kMembers[] = {L"Workbooks", L"ActiveSheet", L"Visible", L"UserControl", L"DisplayAlerts",
                                   L"Quit", L"OpenText", L"Columns", L"NumberFormat", L"AutoFit", L"Path"};

// One class serves every kind. kind_ only labels log lines and picks which members return child
// objects; every kind accepts every name in kMembers.
class Object final : public IDispatch {
public:
    explicit Object(std::string kind) : kind_(std::move(kind)) { ++g_objects; }
    ~Object() { --g_objects; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch)) {
            *out = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // refs_ starts at 1 for the creator; Release deletes the object when the count reaches zero.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    // Only one name at a time is resolved, ignoring case; the DISPID is its place plus one, so
    // "opentext" gives 7. Unknown names are logged and refused.
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        if (count != 1) return DISP_E_UNKNOWNNAME;
        for (DISPID k = 0; k < static_cast<DISPID>(std::size(kMembers)); ++k) {
            if (_wcsicmp(names[0], kMembers[k]) == 0) {
                ids[0] = k + 1;
                return S_OK;
            }
        }
        Record(kind_ + ".GetIDsOfNames(" + Utf8(names[0]) + "): unknown");
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO*, UINT*) override {
        // Out-of-range ids are refused without a log line.
        if (id < 1 || id > static_cast<DISPID>(std::size(kMembers))) return DISP_E_MEMBERNOTFOUND;
        const std::string member = Utf8(kMembers[id - 1]);
        std::string line = kind_ + "." + member;
        // A property put logs "Kind.Member=value" from rgvarg[0], the value being assigned. Other
        // calls walk rgvarg backwards, so arguments appear in the caller's written order.
        if (flags & DISPATCH_PROPERTYPUT) {
            line += '=';
            line += params->cArgs > 0 ? Describe(params->rgvarg[0]) : std::string("?");
        } else {
            line += "(";
            for (UINT k = params->cArgs; k > 0; --k) {   // IDispatch passes the last argument first
                if (k != params->cArgs) line += ", ";
                line += Describe(params->rgvarg[k - 1]);
            }
            line += ")";
        }
        Record(line);
        wchar_t fail[128] = {};
        const DWORD n = GetEnvironmentVariableW(L"QUENBRY_AUTOMATION_FAIL", fail, 128);
        // Checked after Record, so a failing call is still logged. The match is exact and
        // case-sensitive; a variable of 128 or more characters never matches.
        if (n > 0 && n < 128 && kind_ + "." + member == Utf8(fail)) return E_FAIL;
        if (result != nullptr) VariantInit(result);
        const auto give = [&](const char* kind) {
            if (result == nullptr) return;
            result->vt = VT_DISPATCH;
            // The new object's initial reference passes to the caller through result.
            result->pdispVal = new Object(kind);
        };
        if (member == "Workbooks") give("Workbooks");
        if (member == "ActiveSheet") give("Worksheet");
        if (member == "Columns") give("Range");
        if (member == "Path" && result != nullptr) {
            result->vt = VT_BSTR;
            result->bstrVal = SysAllocString(L"C:\\no-such-office");
        }
        return S_OK;
    }

private:
    std::string kind_;
    std::atomic<ULONG> refs_{1};
};

class Factory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
            *out = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The factory is a static that is never freed, so its counts are constants.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        Record("Application.Create");
        auto* app = new Object("Application");
        // Dropping the creating reference afterwards leaves the caller holding the only one, or
        // deletes the object when QueryInterface failed.
        const HRESULT hr = app->QueryInterface(iid, out);
        app->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

Factory g_factory;

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) g_module = module;
    return TRUE;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    if (!IsEqualCLSID(clsid, kStandInClass)) return CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(iid, out);
}

// S_OK only once every Object handed out has been released.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow() { return g_objects == 0 ? S_OK : S_FALSE; }
