#pragma once
// Starting a program without a shell, and the quoting that carries its words over one command line.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/windows/WinHandles.h"

namespace quenbry::win {

// One word quoted so that the MSVCRT's argument parser (and CommandLineToArgvW) gives it back as
// one argv entry, unchanged.
std::wstring QuoteArgument(std::wstring_view word);
// The words joined into a command line; each word is UTF-8.
std::wstring CommandLine(const std::vector<std::string>& words);

// Our environment block without the variables named in `dropped` (compared without case, as
// Windows names are), sorted as CreateProcess expects; double-NUL terminated.
std::vector<wchar_t> EnvironmentWithout(const std::vector<std::wstring>& dropped);

struct StartedProcess {
    std::int32_t pid = -1;
    UniqueHandle process;   // kept to wait on this very process, never a later one with the same id
};

// words[0] is searched the Windows way (this program's folder first). No window, standard input
// empty, output to NUL, no handle of ours but those two, our environment less FTP_USER and
// FTP_PASSWORD. pid -1 when it did not start.
StartedProcess StartDetached(const std::vector<std::string>& words);

}  // namespace quenbry::win
