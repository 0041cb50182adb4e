#pragma once
// The spreadsheet program: Excel where it is installed, else the program Windows opens .csv with.
#include <filesystem>
#include <string>

namespace quenbry::win {

// Excel's full path, found without starting it where possible (App Paths, machine then user); only
// when that has none, the automation object's Path, which starts a hidden Excel for the question.
// Empty when there is no Excel.
std::wstring FindExcel();

bool OpenInSpreadsheet(const std::filesystem::path& csv);

}  // namespace quenbry::win
