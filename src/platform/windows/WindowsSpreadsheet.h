#pragma once
// The spreadsheet program: Excel where it is installed, else the program Windows opens .csv with.
#include <filesystem>
#include <string>

namespace quenbry::win {

// Excel's full path, found without starting it where possible (App Paths, machine then user); only
// when that has none, the automation object's Path, which starts a hidden Excel for the question.
// Empty when there is no Excel.
std::wstring FindExcel();

// Opens csv for the operator, first of what works: Excel driven through its automation interface
// (the file's code page, the first column as dates shown to the second, the window handed over);
// Excel started with the path (FindExcel); the program registered for ".csv" started with the
// path, never the file by its own type. false when none of them started.
bool OpenInSpreadsheet(const std::filesystem::path& csv);

}  // namespace quenbry::win
