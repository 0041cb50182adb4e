#pragma once
// The rsh command line that runs the server's extraction command.
#include <string>
#include <vector>

#include "platform/ServerText.h"
#include "settings/FTPMain.h"

namespace quenbry {

// The rsh client, found the platform's way (rsh.exe beside the program on Windows).
inline constexpr const char* RshProgram = "rsh";

// "rsh " + FTP_SERVER + " -l root " + RSH_COMMAND + " " + SAVE_FILE + " " + FTP_DIRECTORY +
// " Quenbry.dat", from the settings' server bytes as they stand.
std::string BuildRshCommandLine(const IniSettingsRecord& settings);

// The words of a command line split at runs of blanks (space, tab); empty words never occur.
// Splitting bytes is safe in both server encodings: no byte of a Shift_JIS or UTF-8 character is a
// blank or a tab.
std::vector<std::string> SplitCommandWords(const std::string& commandLine);

// The rsh client's arguments: the words of BuildRshCommandLine after RshProgram.
std::vector<ServerBytes> RshArguments(const IniSettingsRecord& settings);

}  // namespace quenbry
