#include "server_exchange/RemoteProcessing.h"

#include "settings/Const.h"

namespace quenbry {

std::string BuildRshCommandLine(const IniSettingsRecord& settings) {
    std::string line = "rsh ";
    line += settings.FTP_SERVER.wire;
    line += " -l root ";
    line += settings.RSH_COMMAND.wire;
    line += ' ';
    line += settings.SAVE_FILE.wire;
    line += ' ';
    line += settings.FTP_DIRECTORY.wire;
    line += ' ';
    line += RequestFileName;
    return line;
}

std::vector<std::string> SplitCommandWords(const std::string& commandLine) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : commandLine) {
        if (c == ' ' || c == '\t') {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

}  // namespace quenbry
