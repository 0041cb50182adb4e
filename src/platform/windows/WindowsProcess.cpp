#include "platform/windows/WindowsProcess.h"

#include <memory>

#include "platform/Platform.h"
#include "platform/windows/WideText.h"

namespace quenbry::win {

namespace {

bool NeedsQuotes(std::wstring_view word) {
    return word.empty() || word.find_first_of(L" \t\n\v\"") != std::wstring_view::npos;
}

// The program's own name is read by different rules: quotes group, backslashes are plain.
std::wstring QuoteProgram(std::wstring_view program) {
    if (program.find_first_of(L" \t") == std::wstring_view::npos && !program.empty()) return std::wstring(program);
    return L"\"" + std::wstring(program) + L"\"";
}

// The name of an environment entry: up to the first '=' after its first character (the hidden
// per-drive entries start with '=').
std::wstring_view NameOf(std::wstring_view entry) {
    const std::size_t equals = entry.find(L'=', 1);
    return entry.substr(0, equals == std::wstring_view::npos ? entry.size() : equals);
}

bool SameName(std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() &&
           ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
               CSTR_EQUAL;
}

struct EnvironmentFree {
    void operator()(wchar_t* block) const noexcept { ::FreeEnvironmentStringsW(block); }
};

struct AttributeListFree {
    void operator()(LPPROC_THREAD_ATTRIBUTE_LIST list) const noexcept {
        ::DeleteProcThreadAttributeList(list);
        ::HeapFree(::GetProcessHeap(), 0, list);
    }
};
using AttributeList = std::unique_ptr<std::remove_pointer_t<LPPROC_THREAD_ATTRIBUTE_LIST>, AttributeListFree>;

// A list that lets the child inherit exactly `handles` and nothing else of ours.
AttributeList InheritOnly(HANDLE* handles, std::size_t count) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    if (size == 0) return nullptr;
    auto* raw = static_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(::HeapAlloc(::GetProcessHeap(), 0, size));
    if (raw == nullptr) return nullptr;
    if (!::InitializeProcThreadAttributeList(raw, 1, 0, &size)) {
        ::HeapFree(::GetProcessHeap(), 0, raw);
        return nullptr;
    }
    AttributeList list(raw);
    if (!::UpdateProcThreadAttribute(list.get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                     count * sizeof(HANDLE), nullptr, nullptr)) {
        return nullptr;
    }
    return list;
}

UniqueHandle OpenNul(DWORD access) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return UniqueHandle(::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
}

}  // namespace

std::wstring QuoteArgument(std::wstring_view word) {
    if (!NeedsQuotes(word)) return std::wstring(word);
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : word) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            // Backslashes before a quote are escapes: double them, then escape the quote itself.
            quoted.append(backslashes * 2 + 1, L'\\');
        } else {
            quoted.append(backslashes, L'\\');
        }
        backslashes = 0;
        quoted += c;
    }
    // Before the closing quote they would escape it: doubled.
    quoted.append(backslashes * 2, L'\\');
    quoted += L'"';
    return quoted;
}

std::wstring CommandLine(const std::string& program, const std::vector<ServerBytes>& arguments) {
    std::wstring line = QuoteProgram(WideFromUtf8(program));
    for (const ServerBytes& argument : arguments) {
        // Not text in any code page: byte for unit, which every byte but NUL survives.
        std::wstring units;
        units.reserve(argument.bytes().size());
        for (const char byte : argument.bytes()) units += static_cast<wchar_t>(static_cast<unsigned char>(byte));
        line += L' ';
        line += QuoteArgument(units);
    }
    return line;
}

std::vector<std::wstring> WithheldEnvironment() {
    std::vector<std::wstring> names;
    for (const char* name : kWithheldEnvironment) names.push_back(WideFromUtf8(name));
    return names;
}

std::vector<wchar_t> EnvironmentWithout(const std::vector<std::wstring>& dropped, const std::wstring& added) {
    std::vector<wchar_t> block;
    const std::wstring_view addedName = NameOf(added);
    bool addedPlaced = added.empty();
    const auto place = [&block, &added, &addedPlaced] {
        block.insert(block.end(), added.begin(), added.end());
        block.push_back(L'\0');
        addedPlaced = true;
    };
    std::unique_ptr<wchar_t, EnvironmentFree> ours(::GetEnvironmentStringsW());
    if (ours) {
        for (const wchar_t* entry = ours.get(); *entry != L'\0';) {
            const std::wstring_view text(entry);
            entry += text.size() + 1;
            const std::wstring_view name = NameOf(text);
            bool drop = !added.empty() && SameName(name, addedName);
            for (const std::wstring& d : dropped) drop = drop || SameName(name, d);
            if (drop) continue;
            if (!addedPlaced && name.front() != L'=' &&
                ::CompareStringOrdinal(name.data(), static_cast<int>(name.size()), addedName.data(),
                                       static_cast<int>(addedName.size()), TRUE) == CSTR_GREATER_THAN) {
                place();
            }
            block.insert(block.end(), text.begin(), text.end() + 1);
        }
    }
    if (!addedPlaced) place();
    if (block.empty()) block.push_back(L'\0');
    block.push_back(L'\0');
    return block;
}

StartedProcess StartDetached(const std::string& program, const std::vector<ServerBytes>& arguments) {
    StartedProcess started;
    if (program.empty()) return started;
    for (const ServerBytes& argument : arguments) {
        if (argument.bytes().find('\0') != std::string::npos) return started;
    }
    std::wstring line = CommandLine(program, arguments);
    std::vector<wchar_t> environment =
        EnvironmentWithout(WithheldEnvironment(), std::wstring(kArgumentBytesVariable) + L"=1");

    // An rsh client forwards its standard input to the remote command: it must see an immediate end
    // of input. Nothing of its output is shown.
    UniqueHandle input = OpenNul(GENERIC_READ);
    UniqueHandle output = OpenNul(GENERIC_WRITE);
    if (!input || !output) return started;
    HANDLE inherited[] = {input.get(), output.get()};
    AttributeList attributes = InheritOnly(inherited, 2);
    if (!attributes) return started;

    STARTUPINFOEXW info{};
    info.StartupInfo.cb = sizeof info;
    info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    info.StartupInfo.hStdInput = input.get();
    info.StartupInfo.hStdOutput = output.get();
    info.StartupInfo.hStdError = output.get();
    info.lpAttributeList = attributes.get();

    PROCESS_INFORMATION process{};
    // No application name: the first word is searched the Windows way, this program's own folder
    // first, so an rsh.exe installed beside the tool is the one that runs. Inheritance is on only
    // for the two NUL handles in the list.
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                          CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT,
                          environment.data(), nullptr, &info.StartupInfo, &process)) {
        return started;
    }
    ::CloseHandle(process.hThread);
    started.process.reset(process.hProcess);
    started.pid = static_cast<std::int32_t>(process.dwProcessId);
    return started;
}

}  // namespace quenbry::win
