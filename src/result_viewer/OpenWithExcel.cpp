#include "result_viewer/OpenWithExcel.h"

#include "platform/Launcher.h"

namespace quenbry {

namespace {

// Any of the spreadsheet's launchers leads to the folder that holds its program, "soffice".
const std::vector<std::string> LauncherNames = {"soffice", "libreoffice", "localc"};
const char* const ProgramName = "soffice";
const char* const CalcOption = "--calc";

}  // namespace

std::int16_t OpenWithExcel(const std::string& path) {
    const std::string launcher = FindOnPath(LauncherNames);
    if (launcher.empty()) return 0;
    const std::string folder = ResolvedFolder(launcher);
    if (folder.empty()) return 0;
    return StartDetached(folder + "/" + ProgramName, {CalcOption, path}) ? -1 : 0;
}

}  // namespace quenbry
