/*
 * Builds the rsh command line from the settings' server bytes, then splits it at blanks into the
 * rsh client's arguments, so a blank inside a setting's value splits it into separate arguments.
 * RshArguments depends on both other functions.
 */
#include "server_exchange/RemoteProcessing.h"

#include "settings/Const.h"

namespace quenbry {

std::string BuildRshCommandLine(const IniSettingsRecord& settings) {
    std::string line = std::string(RshProgram) + " ";
    line += settings.FTP_SERVER.server.bytes();
    line += " -l root ";
    line += settings.RSH_COMMAND.server.bytes();
    line += ' ';
    line += settings.SAVE_FILE.server.bytes();
    line += ' ';
    line += settings.FTP_DIRECTORY.server.bytes();
    line += ' ';
    line += RequestFileName;
    return line;
}

std::vector<ServerBytes> RshArguments(const IniSettingsRecord& settings) {
    std::vector<ServerBytes> arguments;
    const std::vector<std::string> words = SplitCommandWords(BuildRshCommandLine(settings));
    // Starting at 1 skips the first word, RshProgram itself.
    for (std::size_t k = 1; k < words.size(); ++k) arguments.emplace_back(words[k]);
    return arguments;
}

std::vector<std::string> SplitCommandWords(const std::string& commandLine) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : commandLine) {
        if (c == ' ' || c == '\t') {
            if (!word.empty()) words.push_back(std::move(word));
            // A moved-from string is only valid, not guaranteed empty, so clear it before reuse.
            word.clear();
        } else {
            word += c;
        }
    }
    // Keeps the last word, which no blank ends.
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

}  // namespace quenbry
