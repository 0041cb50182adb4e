#pragma once
// Starting a program without a shell, and the quoting that carries its words over one command line.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ServerText.h"
#include "platform/windows/WinHandles.h"

namespace quenbry::win {

// Told to a child whose arguments are bytes, one per UTF-16 unit (Platform::StartProcess).
inline constexpr const wchar_t* kArgumentBytesVariable = L"QUENBRY_ARGUMENT_BYTES";

// One word quoted so that the MSVCRT's argument parser (and CommandLineToArgvW) gives it back as
// one argv entry, unchanged.
std::wstring QuoteArgument(std::wstring_view word);
// program (UTF-8) and arguments joined into a command line; each byte of an argument is the UTF-16
// unit of the same value, so that the child can take back exactly these bytes.
std::wstring CommandLine(const std::string& program, const std::vector<ServerBytes>& arguments);

// Platform.h's kWithheldEnvironment as wide names.
std::vector<std::wstring> WithheldEnvironment();

// Our environment block without the variables named in `dropped` (compared without case, as
// Windows names are), with `added` ("NAME=value", may be empty) in its place by name, sorted as
// CreateProcess expects; double-NUL terminated.
std::vector<wchar_t> EnvironmentWithout(const std::vector<std::wstring>& dropped, const std::wstring& added = {});

struct StartedProcess {
    std::int32_t pid = -1;
    UniqueHandle process;   // kept to wait on this very process, never a later one with the same id
};

// program is searched the Windows way (this program's folder first). No window, standard input
// empty, output to NUL, no handle of ours but those two, our environment less the withheld
// variables and with QUENBRY_ARGUMENT_BYTES=1. pid -1 when it did not start (also for an empty
// program or an argument holding a NUL byte).
StartedProcess StartDetached(const std::string& program, const std::vector<ServerBytes>& arguments);

}  // namespace quenbry::win
