#pragma once
// UTF-8 to UTF-16 and back for the wide Windows calls. Ill-formed input becomes U+FFFD.
#include <string>
#include <string_view>

namespace quenbry::win {

std::wstring WideFromUtf8(std::string_view utf8);
std::string Utf8FromWide(std::wstring_view wide);

}  // namespace quenbry::win
