#pragma once
// The rsh command line that runs the server's extraction command.
#include <string>
#include <vector>

#include "settings/FTPMain.h"

namespace quenbry {

// "rsh " + FTP_SERVER + " -l root " + RSH_COMMAND + " " + SAVE_FILE + " " + FTP_DIRECTORY +
// " Quenbry.dat", from the wire bytes as they stand.
std::string BuildRshCommandLine(const IniSettingsRecord& settings);

// The words of a command line split at runs of blanks (space, tab); empty words never occur.
std::vector<std::string> SplitCommandWords(const std::string& commandLine);

}  // namespace quenbry
