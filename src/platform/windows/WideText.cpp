/*
 * Converts between UTF-8 and UTF-16 with the Win32 code-page calls: each function asks once for
 * the output length with a null buffer, then converts into a buffer of exactly that size.
 */
#include "platform/windows/WideText.h"

#include <climits>

#include "platform/windows/WinHandles.h"

namespace quenbry::win {

std::wstring WideFromUtf8(std::string_view utf8) {
    // Empty input and input too long for an int count both give an empty string, as does any
    // failed call.
    if (utf8.empty() || utf8.size() > INT_MAX) return {};
    const int size = static_cast<int>(utf8.size());
    // With flags of 0, ill-formed input is replaced instead of failing the call.
    const int needed = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    if (needed <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    const int written = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), needed);
    wide.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
    return wide;
}

std::string Utf8FromWide(std::wstring_view wide) {
    if (wide.empty() || wide.size() > INT_MAX) return {};
    const int size = static_cast<int>(wide.size());
    const int needed = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return {};
    std::string utf8(static_cast<std::size_t>(needed), '\0');
    const int written = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), needed, nullptr, nullptr);
    // A failed second call leaves an empty string rather than a buffer of zero bytes.
    utf8.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
    return utf8;
}

}  // namespace quenbry::win
